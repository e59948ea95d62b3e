// Local stand-ins for the three cloud speech services, for tests: one fake HTTPS/WSS server on
// 127.0.0.1 holding the certificate of every service host, scripted per test, and a SpeechServices
// that reaches it through the test seam. The fixture captures standard error and, after each test,
// checks that the sentinel key appears nowhere but in the header the service reads it from.
//
//   TEST_F(SpeechFixture, ...) {
//     server().on("POST", kVolcPath, [](const fakes::RecordedRequest&) { return fakes::Reply{...}; });
//     auto r = volc_tts_synthesize(req_with(kSentinelKey), services());
//     allowed_key_header = {"X-Api-Key", kSentinelKey};
//   }
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "speech/tts/speech_services.hpp"
#include "testing/fake_server.hpp"

namespace velq::tts::testing {

inline constexpr std::string_view kSentinelKey = "sk-SENTINEL-7f3a";
inline constexpr std::string_view kVolcPath = "/api/v3/plan/tts/unidirectional";
inline constexpr std::string_view kWsPath = "/api-ws/v1/inference";

// Redirects file descriptor 2 into a temporary file until stop().
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string stop();

 private:
  int saved_ = -1;
  int fd_ = -1;
  std::string path_;
};

class SpeechFixture : public ::testing::Test {
 public:
  // Messages a WebSocket script received; checked like request bodies.
  void record_ws(std::string text) {
    std::lock_guard lock(ws_mutex_);
    ws_messages_.push_back(std::move(text));
  }
  std::vector<std::string> ws_messages() {
    std::lock_guard lock(ws_mutex_);
    return ws_messages_;
  }

 protected:
  void SetUp() override;
  void TearDown() override;

  fakes::FakeServer& server() { return *server_; }
  // Reaches volc.test, dashscope.test and ws1.region.test on the fake.
  SpeechServices services() const;
  // Standard error so far (the capture goes on).
  std::string stderr_text();
  // Texts a test produced (results, errors, file names) that must not hold the key.
  void keep(std::string text) { produced_.push_back(std::move(text)); }
  // The one header that may carry the key, and its exact value.
  std::string allowed_header;
  std::string allowed_value;

  std::string app_dir;  // a private temporary app data directory

 private:
  std::unique_ptr<fakes::FakeServer> server_;
  std::unique_ptr<StderrCapture> capture_;
  std::string captured_;
  std::vector<std::string> produced_;
  std::mutex ws_mutex_;
  std::vector<std::string> ws_messages_;
};

// The sentinel must not occur in `text`.
::testing::AssertionResult no_key(std::string_view text);

}  // namespace velq::tts::testing
