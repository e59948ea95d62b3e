// Build settings of the client that several areas share. Set them with CMake cache variables:
//   VELQ_FILE_STORAGE_HOST  host of the service's file storage (update manifest and packages,
//                           gift-wall images, model files)
//
//   std::string url = fmt::format("https://{}/brelmondix/latest.json", velq::kFileStorageHostName);
#pragma once

#include <string_view>

#ifndef VELQ_FILE_STORAGE_HOST
#error "VELQ_FILE_STORAGE_HOST comes from the build (link velq_settings)"
#endif

namespace velq {
inline constexpr std::string_view kFileStorageHostName = VELQ_FILE_STORAGE_HOST;
}  // namespace velq
