// Minimal RIFF/WAVE reader for the speech sidecar: 16-bit PCM, one channel, 16 kHz.
//   std::span<const std::int16_t> pcm = TRY(wav::pcm16_mono_16k(bytes, storage));
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace velq::wav {

// The samples of the "data" chunk; other chunks are skipped.
Result<std::vector<std::int16_t>> pcm16_mono_16k(std::span<const std::uint8_t> file);

}  // namespace velq::wav
