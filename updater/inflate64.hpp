// A streaming decoder of Deflate64 (zip method 9): Deflate with a 64 KiB window, length code 285
// carrying 16 extra bits (base 3) and distance codes 30 and 31. Raw stream, no header or check sum
// (the zip entry's CRC-32 is checked by the caller). Memory is bounded: one buffer of about 400 KiB
// and the code tables, whatever the stream's size.
//
//   Inflate64 d([&]() -> Result<std::span<const std::uint8_t>> { return next_compressed_chunk(); });
//   while (std::size_t n = TRY(d.read(buf, sizeof buf))) consume(buf, n);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velq::updater {

class Inflate64 {
 public:
  // Hands out the next piece of the compressed stream; an empty piece means the stream has ended.
  // A piece stays valid until the next call.
  using Source = std::function<Result<std::span<const std::uint8_t>>()>;

  explicit Inflate64(Source source);

  // Up to `len` decoded bytes into `out`; 0 once the final block has ended. A stream cut short or
  // damaged is an error with a text that says which.
  Result<std::size_t> read(std::uint8_t* out, std::size_t len);

 private:
  enum class State { Header, Stored, Codes, Done };

  bool pull();
  bool refill();
  bool need(unsigned bits);
  Result<void> decode();
  Result<void> start_block();
  Result<void> read_dynamic_tables();
  Result<void> copy_stored();
  Result<void> decode_codes();

  Source source_;
  const std::uint8_t* in_ = nullptr;
  const std::uint8_t* in_end_ = nullptr;
  bool source_done_ = false;
  std::string source_error_;
  std::uint64_t bits_ = 0;
  unsigned bit_count_ = 0;

  State state_ = State::Header;
  bool final_ = false;
  std::uint32_t stored_left_ = 0;
  std::vector<std::uint32_t> litlen_, dist_;

  // Decoded bytes: 64 KiB of history, then what is decoded but not yet read.
  std::vector<std::uint8_t> window_;
  std::size_t out_ = 0;   // next byte to write
  std::size_t read_ = 0;  // next byte to hand out
  std::uint64_t total_ = 0;
};

}  // namespace velq::updater
