/*
 * Moves length-prefixed frames over pipes for both ends of the sidecar protocol. The public reads
 * and writes pass through a few loops that resume after interruptions and partial transfers, with
 * or without a deadline. With a deadline, a descriptor that is not ready is polled for the time
 * left; without one, EAGAIN is an ordinary error. After a failure the stream may stand in the
 * middle of a frame, so the caller has to decide whether it can still be used.
 */
#include "speech/sidecar/frame.hpp"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velq::frame {

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Lowest byte first: 160044 is 0x0002712C and becomes 2C 71 02 00.
std::array<std::uint8_t, 4> encode_length(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 24)};
}

std::uint32_t decode_length(std::span<const std::uint8_t, 4> b) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

namespace {

// Waits until fd is ready for `events` or the deadline passes (nullopt deadline: no limit).
Result<void> wait_ready(int fd, short events, const std::optional<Deadline>& deadline) {
  for (;;) {
    // Worked out anew on each pass, so interruptions cannot stretch the total wait beyond the
    // deadline.
    int timeout = -1;
    if (deadline) {
      // Rounding up turns 0.3 ms into 1 ms; rounding down would give 0 and make the loop spin
      // until the deadline.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Err(kTimedOut);
      // The cap of about 12 days keeps the value within an int. If poll returns 0 there, the loop
      // simply measures again.
      timeout = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
    }
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(os_error_text(errno));
    }
    if (n > 0) return {};  // ready, or an error/hang-up the next call reports
  }
}

// Writes the gathered buffers completely.
Result<void> writev_all(int fd, iovec* iov, int count, const std::optional<Deadline>& deadline = std::nullopt) {
  while (count > 0) {
    ssize_t n = ::writev(fd, iov, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && deadline) {
        TRY(wait_ready(fd, POLLOUT, deadline));
        continue;
      }
      return Err(os_error_text(errno));
    }
    // No progress without an error would otherwise repeat forever.
    if (n == 0) return Err(kWriteZero);
    auto left = static_cast<std::size_t>(n);
    // Skips the buffers that were fully written and trims the next. With a 4-byte header and a
    // 10-byte payload, a write of 6 uses up the header, leaves 2, and resumes at payload byte 2
    // with 8 to go. The caller's iovec array is changed in the process.
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return {};
}

Result<void> read_exact_impl(int fd, std::span<std::uint8_t> out, const std::optional<Deadline>& deadline) {
  std::size_t got = 0;
  // An empty buffer succeeds without touching the descriptor.
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && deadline) {
        TRY(wait_ready(fd, POLLIN, deadline));
        continue;
      }
      return Err(os_error_text(errno));
    }
    if (n == 0) return Err(kUnexpectedEof);
    got += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> write_frame_impl(int fd, std::span<const std::uint8_t> payload, const std::optional<Deadline>& deadline) {
  if (payload.size() > 0xFFFFFFFFull) return Errf("frame too large: {} bytes", payload.size());
  auto head = encode_length(static_cast<std::uint32_t>(payload.size()));
  // iovec has no const form; writev only reads through these pointers.
  iovec v[2] = {{head.data(), head.size()}, {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
  // An empty payload sends the header alone, which is the close signal when it goes to a sidecar.
  return writev_all(fd, v, payload.empty() ? 1 : 2, deadline);
}

}  // namespace

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  iovec v{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  return writev_all(fd, &v, bytes.empty() ? 0 : 1);
}

Result<void> write_frame(int fd, std::span<const std::uint8_t> payload) {
  return write_frame_impl(fd, payload, std::nullopt);
}

Result<void> write_frame(int fd, std::string_view payload) { return write_frame(fd, as_bytes(payload)); }

Result<void> write_frame(int fd, std::span<const std::uint8_t> payload, Deadline deadline) {
  return write_frame_impl(fd, payload, deadline);
}

Result<void> read_exact(int fd, std::span<std::uint8_t> out) { return read_exact_impl(fd, out, std::nullopt); }

Result<void> read_exact(int fd, std::span<std::uint8_t> out, Deadline deadline) {
  return read_exact_impl(fd, out, deadline);
}

Result<std::uint32_t> read_length(int fd) {
  std::array<std::uint8_t, 4> head{};
  TRY(read_exact(fd, head));
  return decode_length(head);
}

Result<void> discard(int fd, std::uint64_t n) {
  // Left uninitialised because its content is only overwritten, never looked at.
  std::array<std::uint8_t, 65536> sink;
  while (n > 0) {
    auto step = static_cast<std::size_t>(std::min<std::uint64_t>(n, sink.size()));
    TRY(read_exact(fd, std::span(sink.data(), step)));
    n -= step;
  }
  return {};
}

Result<StartupFrame> read_startup(int fd) {
  StartupFrame f;
  f.declared = TRY(read_length(fd));
  // The kept size is bounded before allocation. A declared 70000 keeps 65536 bytes and drops the
  // other 4464 below, so the next read begins at a frame header.
  f.body.assign(std::min<std::size_t>(f.declared, kStartupMax), 0);
  TRY(read_exact(fd, f.body));
  if (f.declared > kStartupMax) TRY(discard(fd, f.declared - kStartupMax));
  return f;
}

Result<std::optional<std::uint32_t>> read_request_length(int fd) {
  std::array<std::uint8_t, 4> head{};
  std::size_t got = 0;
  // Repeats the exact-read loop instead of calling it, because the end of input has two meanings
  // here: before the first byte it is a normal finish, after one to three bytes it is a broken
  // header.
  while (got < head.size()) {
    ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(os_error_text(errno));
    }
    if (n == 0) {
      if (got == 0) return std::optional<std::uint32_t>{};
      return Err(kUnexpectedEof);
    }
    got += static_cast<std::size_t>(n);
  }
  return std::optional(decode_length(head));
}

std::string request_too_large(std::uint32_t n) {
  return fmt::format("request too large: {} bytes (limit {})", n, kRequestMax);
}

Result<std::optional<std::vector<std::uint8_t>>> read_request(int fd) {
  auto len = TRY(read_request_length(fd));
  // End of input and a zero length both come out as nullopt, so a serving loop needs one stop
  // condition.
  if (!len || *len == 0) return std::optional<std::vector<std::uint8_t>>{};
  if (*len > kRequestMax) return Err(request_too_large(*len));
  std::vector<std::uint8_t> body(*len);
  TRY(read_exact(fd, body));
  return std::optional(std::move(body));
}

// Both reply forms carry all three keys, with an empty string in the one that does not apply.
OJson reply_ok(std::string_view text) { return OJson{{"ok", true}, {"text", text}, {"error", ""}}; }
OJson reply_error(std::string_view error) { return OJson{{"ok", false}, {"text", ""}, {"error", error}}; }

Result<void> write_json(int fd, const OJson& v) { return write_frame(fd, json::dump(v)); }

Result<std::string> reply_text(std::string_view name, const Json& reply) {
  if (reply.is_object()) {
    auto ok = reply.find("ok");
    // The type is tested before the value is read, so {"ok": 1} counts as a failure.
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
      auto text = reply.find("text");
      if (text != reply.end() && text->is_string()) return text->get<std::string>();
      return std::string();
    }
    // With the name "ocr-server", {"ok": false, "error": "bad image"} gives "ocr-server failed:
    // bad image". A reply that is no object, or has no error string, ends as "unknown".
    auto error = reply.find("error");
    if (error != reply.end() && error->is_string()) return Errf("{} failed: {}", name, error->get<std::string>());
  }
  return Errf("{} failed: unknown", name);
}

}  // namespace velq::frame
