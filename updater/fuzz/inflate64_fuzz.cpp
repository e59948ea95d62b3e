// libFuzzer target: the Deflate64 decoder on arbitrary bytes. The first byte picks the size of the
// pieces the stream is handed over in (1 to 256 bytes), so piece boundaries fall everywhere.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "inflate64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t(data[0]) + 1;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  velq::updater::Inflate64 d([&]() -> velq::Result<std::span<const std::uint8_t>> {
    const auto n = std::min(piece, rest.size());
    auto head = rest.first(n);
    rest = rest.subspan(n);
    return head;
  });
  std::vector<std::uint8_t> out(65536 + 7);
  std::size_t total = 0;
  while (total < (1u << 20)) {
    // Odd read sizes, so reads end inside matches too.
    auto n = d.read(out.data(), out.size() - (total % 7));
    if (!n || *n == 0) break;
    total += *n;
  }
  return 0;
}
