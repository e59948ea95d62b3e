// Package download: an HTTPS GET of the handed-over address into update.zip, moving the percentage from 0
// to 70. Always direct (no proxy), TLS verified by the process policy, redirects not followed, the path
// (query and fragment included) sent verbatim as the request target.
//
//   ProgressState st{"1.2.4"};
//   if (auto r = download_package(url, dir / "update.zip", st); !r)
//     append_log(dir, "下载更新包失败: " + r.error());
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/seam.hpp"
#include "progress.hpp"

namespace velq::updater {

inline constexpr const char* kUserAgent = "VELQ-Updater/1.0";

struct PackageAddress {
  std::string host;  // as written
  std::uint16_t port = 443;
  std::string path;  // from the first "/" on, everything included; "/" when the URL has none
};

// The updater's own address rule: "https://", no user part, an optional port; nothing decoded.
std::optional<PackageAddress> parse_package_address(std::string_view url);

struct DownloadOptions {
  std::chrono::milliseconds resolve_timeout{10000};
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds send_timeout{30000};
  std::chrono::milliseconds receive_timeout{60000};
  net::HttpSeam seam;  // tests only: an extra CA and host:port -> loopback
};

// The shown percentage after `received` body bytes; `content_length` 0 means unknown.
std::uint8_t download_percent(std::uint64_t received, std::uint32_t content_length);

// Fails with one of the message texts of the download step; update.zip is created only after a 200.
Result<void> download_package(std::string_view url, const std::filesystem::path& target, ProgressState& state,
                              const DownloadOptions& options = {});

}  // namespace velq::updater
