// Standard Base64 (RFC 4648 alphabet with + and /, padded with =).
// decode() is strict: length a multiple of 4, padding only at the end, no other characters,
// unused trailing bits zero. Errors name the first problem.
//
//   std::string b64 = base64::encode(bytes);
//   std::vector<std::uint8_t> raw = TRY(base64::decode(b64));
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velq::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);
Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace velq::base64
