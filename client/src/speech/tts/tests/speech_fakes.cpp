/*
 * Gives each test a fake TLS server, a redirected standard error and a temporary app directory,
 * then searches what the test left behind for the sentinel key. SetUp builds these, services()
 * points the client's host names at the fake's port, and TearDown ends the capture before checking
 * texts, requests and file names. The server is released last because its recorded requests are
 * read during those checks.
 */
#include "speech/tts/tests/speech_fakes.hpp"
#include "base/ascii.hpp"
#include "testing/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velq::tts::testing {

StderrCapture::StderrCapture() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velq-tts-stderr-XXXXXX").string();
  // mkstemp fills in the XXXXXX inside tmpl itself, so path_ must be copied from it afterwards.
  fd_ = ::mkstemp(tmpl.data());
  path_ = tmpl;
  // Text buffered before the switch must leave through the old descriptor, or it would land in the
  // capture.
  std::fflush(stderr);
  saved_ = ::dup(2);
  ::dup2(fd_, 2);
}

StderrCapture::~StderrCapture() { (void)stop(); }

std::string StderrCapture::stop() {
  // A second stop(), such as the destructor's after TearDown, returns empty text and leaves the
  // descriptors alone.
  if (saved_ < 0) return {};
  std::fflush(stderr);
  ::dup2(saved_, 2);
  ::close(saved_);
  ::close(fd_);
  saved_ = -1;
  std::string text = fakes::read_file(path_);
  ::unlink(path_.c_str());
  return text;
}

::testing::AssertionResult no_key(std::string_view text) {
  if (text.find(kSentinelKey) == std::string_view::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the key appears in: " << text;
}

void SpeechFixture::SetUp() {
  fakes::ensure_tls();
  // A key set on the machine running the tests must not take part in the key lookup.
  unsetenv("QWEN_AUDIO_TTS_API_KEY");
  unsetenv("DASHSCOPE_API_KEY");
  auto cert = fakes::TestPki::shared().leaf({"volc.test", "dashscope.test", "ws1.region.test"});
  auto srv = fakes::FakeServer::start({.cert = cert});
  ASSERT_TRUE(srv) << srv.error();
  server_ = std::move(*srv);
  std::string tmpl = (std::filesystem::temp_directory_path() / "velq-tts-app-XXXXXX").string();
  app_dir = ::mkdtemp(tmpl.data());
  capture_ = std::make_unique<StderrCapture>();
}

void SpeechFixture::TearDown() {
  captured_ = capture_ ? capture_->stop() : std::string();
  EXPECT_TRUE(no_key(captured_)) << "standard error";
  for (const auto& t : produced_) EXPECT_TRUE(no_key(t)) << "a result or error text";
  for (const auto& m : ws_messages()) EXPECT_TRUE(no_key(m)) << "a WebSocket message";
  if (server_) {
    for (const auto& r : server_->requests()) {
      EXPECT_TRUE(no_key(r.target)) << "request target";
      EXPECT_TRUE(no_key(r.body)) << "request body";
      for (const auto& h : r.headers) {
        // A test that leaves allowed_header empty fails as soon as a header carries the key.
        if (h.value.find(kSentinelKey) == std::string::npos && h.name.find(kSentinelKey) == std::string::npos) continue;
        EXPECT_TRUE(ascii::iequals(h.name, allowed_header)) << "the key travelled in header " << h.name;
        EXPECT_EQ(h.value, allowed_value) << h.name;
      }
    }
  }
  std::error_code ec;
  if (!app_dir.empty()) {
    for (auto it = std::filesystem::recursive_directory_iterator(app_dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      EXPECT_TRUE(no_key(it->path().string())) << "a file name";
    std::filesystem::remove_all(app_dir, ec);
  }
  server_.reset();
}

SpeechServices SpeechFixture::services() const {
  SpeechServices s;
  s.volc_url = "https://volc.test" + std::string(kVolcPath);
  s.dashscope_ws_url = "wss://dashscope.test" + std::string(kWsPath);
  s.dashscope_origin = "https://dashscope.test";
  s.workspace_host_suffix = ".region.test";
  s.ws_connect_timeout = std::chrono::seconds(10);
  s.ws_idle_timeout = std::chrono::seconds(10);
  s.seam.extra_ca_file = fakes::TestPki::shared().ca_file();
  for (const char* host : {"volc.test", "dashscope.test", "ws1.region.test"})
    s.seam.connect_to.push_back({host, 443, server_->port()});
  return s;
}

std::string SpeechFixture::stderr_text() {
  std::fflush(stderr);
  // Opening the /proc entry gives a new file offset, so reading starts at the beginning without
  // moving the writer's position.
  return capture_ ? fakes::read_file("/proc/self/fd/2") : std::string();
}

}  // namespace velq::tts::testing
