// League of Legends live-client reader: GET one path of the game's local HTTPS API
// (https://127.0.0.1:2999/liveclientdata/{endpoint}) and return the response body as text, whatever
// the status. The game serves its own self-signed certificate, so this reader (and only this one)
// does not verify the server certificate; it never follows redirects and never uses a proxy, so
// the unverified connection cannot leave the loopback address.
//
// Up to 3 attempts with a 2 s total time-out each; a failed send is retried after 1 s, then 2 s.
// The calls block the calling thread (waits included): run them on a worker, never on the UI thread.
//
//   std::string body = TRY(liveclient::fetch_liveclient_data("activeplayer"));
//
//   // Tests: a reader for another address, with its own time-out and a recorded sleep.
//   auto reader = TRY(liveclient::LiveClientReader::create({.base_url = srv->origin() + "/liveclientdata/"}));
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velq::liveclient {

inline constexpr const char* kBaseUrl = "https://127.0.0.1:2999/liveclientdata/";
inline constexpr const char* kBuildFailed = "构建 LoL LiveClient HTTP 客户端失败";

struct ReaderOptions {
  std::string base_url = kBaseUrl;  // the endpoint is appended as it is
  std::chrono::milliseconds total_timeout{2000};
  std::chrono::milliseconds first_backoff{500};  // wait before attempt n+1: first_backoff << n
  int attempts = 3;
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: std::this_thread::sleep_for
};

// One shared client: connections and TLS sessions are pooled across calls, and calls from
// several threads may overlap.
class LiveClientReader {
 public:
  // Fails with kBuildFailed when the process TLS policy is not installed or libcurl cannot be set up.
  static Result<std::shared_ptr<LiveClientReader>> create(ReaderOptions options = {});
  ~LiveClientReader();
  LiveClientReader(const LiveClientReader&) = delete;
  LiveClientReader& operator=(const LiveClientReader&) = delete;

  // The body of base_url + endpoint as UTF-8 text (decoded by the declared charset, U+FFFD for
  // bad bytes), or the last send error after the last attempt, or a body-read error at once.
  Result<std::string> fetch(std::string_view endpoint) const;

  struct Impl;

 private:
  explicit LiveClientReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Command `fetch_liveclient_data` {endpoint}: through the process-wide reader, built on the first
// call (a failed build is reported with kBuildFailed and tried again by the next call).
Result<std::string> fetch_liveclient_data(const std::string& endpoint);

}  // namespace velq::liveclient
