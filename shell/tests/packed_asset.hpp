// Test helper: a page packed as the embedded asset table holds it (Brotli), for the e2e shells.
//
//   std::vector<Packed> packed{pack("/login.html", kPage)};
//   table.push_back({packed[0].path.c_str(), packed[0].data.data(), packed[0].data.size(), packed[0].original});
#pragma once

#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velq::shell::test_support {

struct Packed {
  std::string path;
  std::vector<unsigned char> data;
  std::size_t original = 0;
};

inline Packed pack(const char* path, const std::string& s) {
  Packed p{path, std::vector<unsigned char>(BrotliEncoderMaxCompressedSize(s.size()) + 16), s.size()};
  std::size_t n = p.data.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, s.size(),
                        reinterpret_cast<const uint8_t*>(s.data()), &n, p.data.data());
  p.data.resize(n);
  return p;
}

}  // namespace velq::shell::test_support
