// Updater throughput against plain references, measured in the same run:
//   download_package of 256 MiB from a local HTTPS server  vs  curl into a file (same server);
//   extract_installer of a 256 MiB installer from a zip    vs  bsdtar -xOf into a file.
// Prints the best of three runs of each and the ratios (targets: download >= 0.85x curl's throughput,
// extraction <= 1.1x bsdtar's time).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "download.hpp"
#include "testing/fake_server.hpp"
#include "zip_reader.hpp"

using namespace velq;
using namespace velq::updater;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kSize = 256u << 20;

double best_of_three(const std::function<bool()>& run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    if (!run()) {
      std::fprintf(stderr, "run failed\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Compressible but not trivial: a cheap generator with runs.
std::string installer_bytes() {
  std::string s(kSize, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < kSize; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const std::uint64_t v = (i / 4096) % 3 == 0 ? x : (x & 0x0F0F0F0F0F0F0F0Full);
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/velq-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const std::string body = installer_bytes();

  // Download.
  fakes::ensure_tls();
  auto& pki = fakes::TestPki::shared();
  auto server = std::move(*fakes::FakeServer::start({.cert = pki.leaf({"localhost"})}));
  server->on("GET", "/big.zip",
             [&](const fakes::RecordedRequest&) { return fakes::Reply{.status = 200, .body = body}; });
  const std::string url = fmt::format("https://localhost:{}/big.zip", server->port());
  DownloadOptions opts;
  opts.seam.extra_ca_file = pki.ca_file();
  const double ours_dl = best_of_three([&] {
    ProgressState st("bench");
    return download_package(url, dir / "update.zip", st, opts).has_value() &&
           fs::file_size(dir / "update.zip") == kSize;
  });
  const std::string curl =
      fmt::format("curl -s --noproxy '*' --cacert '{}' -o '{}' '{}'", pki.ca_file(), (dir / "curl.out").string(), url);
  const double curl_dl = best_of_three([&] { return std::system(curl.c_str()) == 0; });
  server.reset();

  // Extraction.
  { std::ofstream(dir / "Setup.msi", std::ios::binary) << body; }
  fs::create_directories(dir / "pkg");
  fs::rename(dir / "Setup.msi", dir / "pkg" / "Setup.msi");
  if (std::system(fmt::format("cd '{}' && zip -q -6 big.zip pkg/Setup.msi", dir.string()).c_str()) != 0) return 1;
  const double ours_x = best_of_three([&] {
    ProgressState st("bench");
    return extract_installer(dir / "big.zip", dir / "update.msi", st).has_value();
  });
  const std::string bsdtar =
      fmt::format("bsdtar -xOf '{}/big.zip' pkg/Setup.msi > '{}/bsdtar.out'", dir.string(), dir.string());
  const double bsdtar_x = best_of_three([&] { return std::system(bsdtar.c_str()) == 0; });
  fs::remove_all(dir);

  const double mib = double(kSize) / (1 << 20);
  std::printf("%-34s %10s %10s %8s  %s\n", "case (256 MiB)", "ours", "reference", "ratio", "target");
  std::printf("%-34s %8.0f/s %8.0f/s %8.2f  >= 0.85 (throughput vs curl)\n", "download, MiB/s", mib / ours_dl,
              mib / curl_dl, curl_dl / ours_dl);
  std::printf("%-34s %9.3fs %9.3fs %8.2f  <= 1.10 (time vs bsdtar)\n", "extraction (deflate), seconds", ours_x,
              bsdtar_x, ours_x / bsdtar_x);
  return 0;
}
