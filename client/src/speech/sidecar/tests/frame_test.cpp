/*
 * Exercises the length-prefixed framing over real pipes, with no child process involved. Each pipe
 * test writes raw bytes or whole frames into one end and reads them back through the other, so the
 * results depend on what the kernel delivers, including short reads, end of input and a full pipe.
 * Where a frame may exceed the pipe's capacity, a second thread does the writing, because a
 * blocking write would otherwise wait for a reader that never comes. Two tests need no pipe: the
 * header encoding and the mapping of a JSON reply to text or an error.
 */
#include "speech/sidecar/frame.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace velq::frame {
namespace {

// Owns both ends of a pipe, with -1 marking a closed end. close_write() may run twice: a test
// calls it early to produce end of input, and the destructor calls it again without effect.
struct PipePair {
  int r = -1, w = -1;
  PipePair() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    r = fds[0];
    w = fds[1];
  }
  ~PipePair() {
    close_write();
    if (r >= 0) ::close(r);
  }
  void close_write() {
    if (w >= 0) ::close(w);
    w = -1;
  }
};

TEST(Frame, length_is_four_bytes_little_endian) {
  auto b = encode_length(0x01020304);
  EXPECT_EQ(b, (std::array<std::uint8_t, 4>{4, 3, 2, 1}));
  EXPECT_EQ(decode_length(b), 0x01020304u);
}

TEST(Frame, a_large_frame_arrives_whole_through_a_pipe) {
  PipePair p;
  std::vector<std::uint8_t> payload(1 << 20);
  // The pattern repeats only after 256 bytes, so a lost, doubled or shifted byte shows up in the
  // comparison.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  std::thread writer([&] {
    EXPECT_TRUE(write_frame(p.w, payload));
    p.close_write();
  });
  auto n = read_length(p.r);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, payload.size());
  std::vector<std::uint8_t> got(*n);
  ASSERT_TRUE(read_exact(p.r, got));
  writer.join();
  EXPECT_EQ(got, payload);
}

TEST(Frame, a_stream_ending_early_is_an_unexpected_end) {
  PipePair p;
  // The header announces 5 bytes but 3 follow. The explicit size 7 keeps the zero bytes, at which
  // a plain C string would end.
  ASSERT_TRUE(write_all(p.w, as_bytes(std::string_view("\x05\x00\x00\x00"
                                                       "abc",
                                                       7))));
  p.close_write();
  ASSERT_EQ(read_length(p.r).value(), 5u);
  std::vector<std::uint8_t> body(5);
  EXPECT_EQ(read_exact(p.r, body).error(), "failed to fill whole buffer");
}

TEST(Frame, an_oversized_startup_frame_is_cut_and_the_rest_dropped) {
  PipePair p;
  std::string body = R"({"ready":true})";
  // The JSON takes 14 bytes, so the body exceeds the limit by 114 and the cut falls in the
  // padding, leaving the JSON whole.
  body.append(kStartupMax + 100, ' ');
  std::thread writer([&] {
    EXPECT_TRUE(write_frame(p.w, body));
    EXPECT_TRUE(write_frame(p.w, std::string_view("next")));
  });
  auto f = read_startup(p.r);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->declared, body.size());
  EXPECT_EQ(f->body.size(), kStartupMax);
  EXPECT_EQ(as_text(f->body).substr(0, 14), R"({"ready":true})");
  // The following frame is read in step.
  EXPECT_EQ(read_length(p.r).value(), 4u);
  writer.join();
}

TEST(Frame, a_zero_length_frame_or_the_end_of_input_is_the_close_signal) {
  PipePair p;
  ASSERT_TRUE(write_frame(p.w, std::string_view()));
  ASSERT_TRUE(write_frame(p.w, std::string_view("hi")));
  ASSERT_TRUE(write_all(p.w, as_bytes(std::string_view("\x01\x00", 2))));
  p.close_write();
  auto first = read_request(p.r);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->has_value());
  auto second = read_request(p.r);
  ASSERT_TRUE(second && second->has_value());
  EXPECT_EQ(as_text(**second), "hi");
  EXPECT_EQ(read_request(p.r).error(), "failed to fill whole buffer");  // cut inside a header
  // The failed read has already consumed the two stray bytes, so this one meets the end of input
  // exactly between frames, which counts as a close and not an error.
  auto end = read_request(p.r);
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->has_value());
}

TEST(Frame, a_request_length_over_the_limit_is_refused_before_its_body_is_read) {
  PipePair p;
  // No body follows either header and the write end stays open, so a reader that went on to the
  // body would block here.
  for (std::uint32_t n : {0xFFFFFFFFu, kRequestMax + 1}) {
    ASSERT_TRUE(write_all(p.w, encode_length(n)));
    EXPECT_EQ(read_request(p.r), Err(request_too_large(n)));
  }
  EXPECT_EQ(request_too_large(0xFFFFFFFFu), "request too large: 4294967295 bytes (limit 67108864)");
  std::thread writer([&] { EXPECT_TRUE(write_frame(p.w, std::string(kRequestMax, 'x'))); });  // the limit is fine
  auto at_limit = read_request(p.r);
  writer.join();
  ASSERT_TRUE(at_limit && at_limit->has_value());
  EXPECT_EQ((*at_limit)->size(), kRequestMax);
}

TEST(Frame, reads_and_writes_with_a_deadline_time_out_instead_of_blocking) {
  PipePair p;
  // Both ends are non-blocking, so a read or write that cannot proceed returns and leaves the
  // waiting to the deadline.
  for (int fd : {p.r, p.w}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(100); };
  std::array<std::uint8_t, 4> head{};
  EXPECT_EQ(read_exact(p.r, head, soon()), Err(kTimedOut));
  // A frame cut short: the part that came is taken, then the wait for the rest times out.
  ASSERT_TRUE(write_all(p.w, as_bytes(std::string_view("\x05\x00", 2))));
  EXPECT_EQ(read_exact(p.r, head, soon()), Err(kTimedOut));
  // A full pipe: the write stops at the deadline.
  std::string big(4 << 20, 'x');
  EXPECT_EQ(write_frame(p.w, as_bytes(big), soon()), Err(kTimedOut));
  // Data that is there is read without waiting for the deadline.
  std::array<std::uint8_t, 4096> chunk{};
  // The timed-out write left the pipe full, which supplies these 4096 bytes.
  EXPECT_TRUE(read_exact(p.r, chunk, soon()));
}

TEST(Frame, writing_to_a_closed_pipe_reports_broken_pipe) {
  ::signal(SIGPIPE, SIG_IGN);
  PipePair p;
  ::close(p.r);
  // Stops the destructor from closing the same number again, which could by then belong to another
  // descriptor.
  p.r = -1;
  EXPECT_EQ(write_frame(p.w, std::string_view("x")).error(), "Broken pipe (os error 32)");
}

TEST(Frame, replies_are_ok_only_when_ok_is_the_boolean_true) {
  struct Case {
    const char* reply;
    Result<std::string> want;
  };
  // A missing or non-string text gives an empty string on success. A missing or non-string error
  // gives "unknown", as does a reply that is not an object.
  const Case cases[] = {
      {R"({"ok":true,"text":"击杀"})", std::string("击杀")},
      {R"({"ok":true})", std::string()},
      {R"({"ok":true,"text":5})", std::string()},
      {R"({"ok":false,"error":"boom"})", Err("asr-server failed: boom")},
      {R"({"ok":false})", Err("asr-server failed: unknown")},
      {R"({"ok":false,"error":7})", Err("asr-server failed: unknown")},
      {R"({"ok":"true","text":"x"})", Err("asr-server failed: unknown")},
      {R"({"text":"x"})", Err("asr-server failed: unknown")},
      {R"(["ok"])", Err("asr-server failed: unknown")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(reply_text("asr-server", json::parse(c.reply).value()), c.want);
  }
}

}  // namespace
}  // namespace velq::frame
