// SHA-256 digests and random UUIDs (OpenSSL).
//
//   std::string name = velq::sha256_hex(bytes) + ".mp3";
//   std::string id = velq::uuid_v4();       // "3f0c...-4...-a..." lower-case
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velq {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);
std::string uuid_v4();
// Cryptographically random bytes.
void random_bytes(std::span<std::uint8_t> out);

}  // namespace velq
