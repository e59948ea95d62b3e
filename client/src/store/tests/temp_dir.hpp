// A private temporary directory removed at the end of a test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/crypto.hpp"

namespace velq::testing {

struct TempDir {
  std::filesystem::path path;
  TempDir() : path(std::filesystem::temp_directory_path() / ("velq-store-" + uuid_v4())) {
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace velq::testing
