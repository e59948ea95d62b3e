// Length-framed pipe protocol shared by the main program and the recognition sidecars.
// A frame is a 4-byte little-endian length followed by that many bytes. The sidecar's first frame
// is a JSON start-up message; each request frame gets one reply frame holding {ok, text, error};
// a zero-length request frame asks the sidecar to close.
//
//   TRY(frame::write_frame(fd, payload));
//   std::uint32_t n = TRY(frame::read_length(fd));
//   std::vector<std::uint8_t> body(n);
//   TRY(frame::read_exact(fd, body));
//   std::string text = TRY(frame::reply_text("ocr-server", TRY(json::parse(as_text(body)))));
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace velq::frame {

// Largest start-up body kept; anything beyond is read and dropped so the stream stays in step.
inline constexpr std::size_t kStartupMax = 65536;
// Largest reply body accepted from a sidecar.
inline constexpr std::uint32_t kReplyMax = 64u << 20;
// Largest request body a sidecar accepts.
inline constexpr std::uint32_t kRequestMax = 64u << 20;
// The error of a read or write that met its deadline.
inline constexpr const char* kTimedOut = "timed out";
inline constexpr const char* kUnexpectedEof = "failed to fill whole buffer";
inline constexpr const char* kWriteZero = "failed to write whole buffer";

// "Broken pipe (os error 32)".
std::string os_error_text(int err);

std::array<std::uint8_t, 4> encode_length(std::uint32_t n);
std::uint32_t decode_length(std::span<const std::uint8_t, 4> b);

// Writes every byte, repeating after EINTR and partial writes.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes);
// Header and payload in one write (gathered), completed like write_all.
Result<void> write_frame(int fd, std::span<const std::uint8_t> payload);
Result<void> write_frame(int fd, std::string_view payload);

// Fills the whole buffer; end of stream before that is kUnexpectedEof.
Result<void> read_exact(int fd, std::span<std::uint8_t> out);
Result<std::uint32_t> read_length(int fd);
// Reads and drops n bytes.
Result<void> discard(int fd, std::uint64_t n);

struct StartupFrame {
  std::vector<std::uint8_t> body;  // at most kStartupMax bytes
  std::uint32_t declared = 0;      // the length the sidecar announced
};
// Reads the start-up frame, keeping its first kStartupMax bytes and dropping the rest.
Result<StartupFrame> read_startup(int fd);

// Deadline-bound forms for the exchange side, on non-blocking descriptors (a blocking one would
// wait past the deadline): when the deadline passes first they fail with kTimedOut, leaving the
// stream wherever it stopped.
using Deadline = std::chrono::steady_clock::time_point;
Result<void> write_frame(int fd, std::span<const std::uint8_t> payload, Deadline deadline);
Result<void> read_exact(int fd, std::span<std::uint8_t> out, Deadline deadline);

// Sidecar side: a request's declared length, or nullopt at the end of input before a header.
Result<std::optional<std::uint32_t>> read_request_length(int fd);
// "request too large: {n} bytes (limit 67108864)".
std::string request_too_large(std::uint32_t n);
// Sidecar side: the next request, or nullopt on the close signal or end of input. A declared
// length over kRequestMax fails with request_too_large before anything is allocated.
Result<std::optional<std::vector<std::uint8_t>>> read_request(int fd);

// Reply objects as the sidecars write them.
OJson reply_ok(std::string_view text);
OJson reply_error(std::string_view error);
Result<void> write_json(int fd, const OJson& v);

// Interprets a parsed reply: "ok" exactly true gives "text" (or "" when it is not a string);
// anything else fails with "{name} failed: {error or unknown}".
Result<std::string> reply_text(std::string_view name, const Json& reply);

inline std::string_view as_text(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace velq::frame
