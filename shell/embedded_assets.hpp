// The embedded page bundle as the build generates it: one entry per file of the built page
// folder, keyed by its path from the folder root with a leading "/", each value Brotli-compressed.
// The generated source defines velq_embedded_assets() for the program that links it.
//
//   for (const auto& a : velq::shell::EmbeddedAssets{velq_embedded_assets()}) ...
#pragma once

#include <cstddef>
#include <span>

namespace velq::shell {

struct EmbeddedAsset {
  const char* path;           // "/index.html"
  const unsigned char* data;  // Brotli stream
  std::size_t size;           // compressed size
  std::size_t original_size;  // size once decompressed
};

using EmbeddedAssets = std::span<const EmbeddedAsset>;

}  // namespace velq::shell
