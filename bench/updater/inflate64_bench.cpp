// Deflate64 decoding against zlib's inflate, in one run: the same data stored once as Deflate64 (made
// by 7z) and once as Deflate (zlib, level 6), both decoded from memory into a 256 KiB buffer. Prints
// the best of five runs of each and the throughput ratio (target: ours >= 0.8x zlib's).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "inflate64.hpp"

using namespace velq;
using namespace velq::updater;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A file that can't be opened gives an empty string, not an error.
std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Keeps the minimum because outside load can only lengthen a run. `run` must return its decoded
// byte total; a total other than `want` ends the process, so a decoder that stops early can't post
// a good time.
double best_of_five(const std::function<std::uint64_t()>& run, std::uint64_t want) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    if (run() != want) {
      std::fprintf(stderr, "decoded size differs\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// The raw stream of the first entry of a zip made by 7z.
std::string raw_entry(const fs::path& zip) {
  const std::string z = read_all(zip);
  // Each byte goes through uint8_t first because char may be signed: 0xF0 would otherwise widen to
  // a negative number and spoil the OR.
  auto le16 = [&](std::size_t o) { return std::size_t(std::uint8_t(z[o]) | (std::uint8_t(z[o + 1]) << 8)); };
  auto le32 = [&](std::size_t o) { return le16(o) | (le16(o + 2) << 16); };
  // A zip local header has 30 fixed bytes, then the name and the extra field, whose lengths sit at
  // 26 and 28; the compressed size is at 18. With the 4-byte name "data" and no extra field, the
  // stream starts at 34.
  return z.substr(30 + le16(26) + le16(28), le32(18));
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/velq-bench-d64-XXXXXX";
  // mkdtemp replaces the X's in place, so the template has to be a writable array.
  const fs::path dir = ::mkdtemp(tmpl);
  // About 64 MiB: text-like hex of random bytes, runs and repeated blocks.
  const std::string make = fmt::format(
      "cd '{}' && head -c 4000000 /dev/urandom > block && (for i in 1 2 3 4; do od -An -tx1 block | head -c 12000000; "
      "head -c 40000 block; head -c 40000 block; head -c 2000000 /dev/zero; done) > data && "
      "7z a -bd -tzip -mm=Deflate64 -mx=5 d64.zip data >/dev/null",
      dir.string());
  if (std::system(make.c_str()) != 0) return 1;
  const std::string data = read_all(dir / "data");
  const std::string d64 = raw_entry(dir / "d64.zip");
  // Sized to zlib's upper bound so that one deflate call with Z_FINISH can take the whole input.
  std::string deflated(compressBound(uLong(data.size())), '\0');
  {
    z_stream zs{};
    // Negative window bits give a raw stream with no zlib header or checksum, like the raw zip
    // entry; the inflateInit2 below has to use the same value.
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(deflated.data());
    zs.avail_out = uInt(deflated.size());
    deflate(&zs, Z_FINISH);
    deflated.resize(zs.total_out);
    deflateEnd(&zs);
  }
  // Both streams are in memory by now, so the timed runs read nothing from disk.
  fs::remove_all(dir);

  std::vector<std::uint8_t> out(262144);
  const double ours = best_of_five(
      [&] {
        // Fresh for each run: the source hands over the whole stream once, then an empty span to
        // mark the end of input.
        bool given = false;
        Inflate64 d([&]() -> Result<std::span<const std::uint8_t>> {
          if (given) return std::span<const std::uint8_t>();
          given = true;
          return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(d64.data()), d64.size());
        });
        std::uint64_t total = 0;
        while (true) {
          auto n = d.read(out.data(), out.size());
          if (!n) {
            std::fprintf(stderr, "%s\n", n.error().c_str());
            std::exit(1);
          }
          if (*n == 0) break;
          total += *n;
        }
        return total;
      },
      data.size());
  const double zlib = best_of_five(
      [&] {
        z_stream zs{};
        inflateInit2(&zs, -15);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
        zs.avail_in = uInt(deflated.size());
        std::uint64_t total = 0;
        int rc = Z_OK;
        // Each pass refills the same buffer, and the unused room is subtracted: 600000 bytes count
        // as 262144 + 262144 + 75712.
        while (rc == Z_OK) {
          zs.next_out = out.data();
          zs.avail_out = uInt(out.size());
          rc = inflate(&zs, Z_NO_FLUSH);
          total += out.size() - zs.avail_out;
        }
        inflateEnd(&zs);
        // A stream that ends in an error reports 0, which fails the size check in best_of_five.
        return rc == Z_STREAM_END ? total : 0;
      },
      data.size());

  const double mib = double(data.size()) / (1 << 20);
  std::printf("%-40s %10s %10s %8s  %s\n", fmt::format("case ({:.0f} MiB)", mib).c_str(), "ours", "zlib", "ratio",
              "target");
  // The throughput ratio is the inverse of the time ratio, as the size cancels out: 0.5 s for ours
  // against 0.4 s for zlib gives 0.80.
  std::printf("%-40s %8.0f/s %8.0f/s %8.2f  >= 0.80 (throughput vs zlib inflate)\n",
              "Deflate64 decode vs Deflate inflate, MiB/s", mib / ours, mib / zlib, zlib / ours);
  std::printf("%-40s %10zu %10zu\n", "compressed bytes", d64.size(), deflated.size());
  return 0;
}
