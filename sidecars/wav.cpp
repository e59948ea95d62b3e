/*
 * Turns a WAV file held in memory into samples by walking its RIFF chunks, checking the format in
 * "fmt " before it accepts "data".
 */
#include "wav.hpp"

#include <cstring>
#include <string_view>

namespace velq::wav {

namespace {
// The top byte is widened before the shift, since 0x80 or more shifted by 24 does not fit an int.
std::uint32_t u32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
}  // namespace

Result<std::vector<std::int16_t>> pcm16_mono_16k(std::span<const std::uint8_t> f) {
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0)
    return Err("not a WAV file");
  bool have_fmt = false;
  for (std::size_t at = 12; at + 8 <= f.size();) {
    std::string_view id(reinterpret_cast<const char*>(f.data() + at), 4);
    std::uint64_t size = u32(f.data() + at + 4);
    std::size_t body = at + 8;
    if (id == "fmt ") {
      if (size < 16 || body + 16 > f.size()) return Err("WAV fmt chunk truncated");
      std::uint16_t format = u16(f.data() + body), channels = u16(f.data() + body + 2);
      std::uint32_t rate = u32(f.data() + body + 4);
      std::uint16_t bits = u16(f.data() + body + 14);
      if (format != 1 || channels != 1 || rate != 16000 || bits != 16)
        return Errf("unsupported WAV: format {}, {} channels, {} Hz, {} bits (need PCM, 1, 16000, 16)", format,
                    channels, rate, bits);
      have_fmt = true;
    } else if (id == "data") {
      if (!have_fmt) return Err("WAV data before fmt");
      // A size beyond the bytes present is cut to what is there, and an odd last byte is dropped:
      // 5 bytes give 2 samples.
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, f.size() - body)) / 2;
      std::vector<std::int16_t> pcm(n);
      // Copies the file's little-endian samples unchanged, so the host must be little-endian too.
      std::memcpy(pcm.data(), f.data() + body, n * 2);
      return pcm;
    }
    // Chunks are padded to an even length: a size of 5 advances 6 bytes.
    at = body + static_cast<std::size_t>(size) + (size & 1);
  }
  return Err("WAV has no data chunk");
}

}  // namespace velq::wav
