// ModelFetcher: the HTTP GET a model download needs, streamed. One fetcher is one client of a
// download run (connect within 30 s, 600 s per whole request) and is reused for every file and
// attempt. The head callback sees the final status and the stated body length before any body
// byte; the chunk callback sees the body in order. Either callback may stop the transfer with an
// error text, which get() then returns as a handler failure.
//
//   auto client = TRY(make_fetcher());
//   auto r = client->get(url, {.on_head = [](int status, auto len) -> Result<void> { ... },
//                              .on_chunk = [](std::span<const std::uint8_t> b) -> Result<void> { ... }});
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace velq {

class ModelFetcher {
 public:
  virtual ~ModelFetcher() = default;

  struct Handlers {
    std::function<Result<void>(int status, std::optional<std::uint64_t> length)> on_head;
    std::function<Result<void>(std::span<const std::uint8_t> chunk)> on_chunk;
  };
  enum class Phase {
    transport,  // no response head (connection, TLS, time-out)
    body,       // the body broke off after the head
    handler,    // a callback stopped the transfer
  };
  struct Failure {
    Phase phase;
    std::string text;
  };
  virtual std::expected<void, Failure> get(const std::string& url, const Handlers& handlers) = 0;
};

// Builds the client of one run, or the client library's error text.
using MakeModelFetcher = std::function<Result<std::unique_ptr<ModelFetcher>>()>;

}  // namespace velq
