// libFuzzer target: the library-list reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/cs2/vdf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& path : velq::cs2::library_paths_from_vdf(text))
    if (path.size() > size) __builtin_trap();  // a path is always a piece of one input line
  return 0;
}
