/*
 * Turns a streamed net::HttpClient response into ModelFetcher's two callbacks. Body pieces of
 * varying size are gathered in one buffer and handed on when it is full, with the remainder
 * flushed after the transfer. The sink's callbacks can only answer with a bool, so a handler's
 * error text is kept aside and returned once the client is done.
 */
#include "speech/models/http_model_fetcher.hpp"

#include <optional>
#include <vector>

#include "net/http.hpp"

namespace velq {

namespace {

// Gives no length for a chunked body, or for a header that is missing, empty or holds anything but
// digits: "1024" gives 1024, "10x" gives none.
std::optional<std::uint64_t> stated_length(const net::HttpResponse& head) {
  if (auto te = head.header("transfer-encoding"); te && te->find("chunked") != std::string::npos) return std::nullopt;
  auto len = head.header("content-length");
  if (!len || len->empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : *len) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + std::uint64_t(c - '0');
  }
  return v;
}

class HttpModelFetcher : public ModelFetcher {
 public:
  explicit HttpModelFetcher(net::HttpClient client) : client_(std::move(client)) {}

  std::expected<void, Failure> get(const std::string& url, const Handlers& h) override {
    std::optional<std::string> stopped;
    std::vector<std::uint8_t> buf;
    buf.reserve(kDownloadChunk);
    // An empty buffer counts as success, so on_chunk isn't called with an empty chunk.
    auto flush = [&] {
      if (buf.empty()) return true;
      auto r = h.on_chunk(buf);
      buf.clear();
      if (!r) stopped = r.error();
      return r.has_value();
    };
    net::StreamSink sink{
        .on_head =
            [&](const net::HttpResponse& head) {
              auto r = h.on_head(static_cast<int>(head.status), stated_length(head));
              if (!r) stopped = r.error();
              return r.has_value();
            },
        .on_data =
            [&](std::string_view data) {
              // One piece may fill the buffer several times or not at all. With 200 KiB buffered,
              // a 100 KiB piece gives 56 to complete the chunk and leaves 44 for the next.
              while (!data.empty()) {
                std::size_t take = std::min(data.size(), kDownloadChunk - buf.size());
                buf.insert(buf.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
                data.remove_prefix(take);
                if (buf.size() == kDownloadChunk && !flush()) return false;
              }
              return true;
            },
        .on_progress = nullptr,
    };
    auto resp = client_.stream(net::HttpRequest{.url = url}, sink);
    // Checked before resp: a transfer ended by a handler must not be reported as a transport or
    // body failure.
    if (stopped) return std::unexpected(Failure{Phase::handler, *stopped});
    if (!resp) {
      auto phase = resp.error().stage == net::HttpError::Stage::body ? Phase::body : Phase::transport;
      return std::unexpected(Failure{phase, resp.error().message});
    }
    // Reached only after a complete transfer, so a broken one drops its buffered tail.
    if (!flush()) return std::unexpected(Failure{Phase::handler, *stopped});
    return {};
  }

 private:
  net::HttpClient client_;
};

}  // namespace

MakeModelFetcher http_model_fetcher(net::HttpSeam seam) {
  // The seam is copied into each client, not moved, so the maker can be called again.
  return [seam = std::move(seam)]() -> Result<std::unique_ptr<ModelFetcher>> {
    auto client = net::HttpClient::create(net::HttpOptions{
        .connect_timeout = std::chrono::seconds(30),
        .total_timeout = std::chrono::seconds(600),
        .proxy = net::ProxyMode::environment,
        .follow_redirects = true,
        .max_redirects = 10,
        .buffer_size = kDownloadChunk,
        .seam = seam,
    });
    if (!client) return Err(client.error());
    return std::unique_ptr<ModelFetcher>(new HttpModelFetcher(std::move(*client)));
  };
}

ModelDownloadDeps standard_download_deps() { return ModelDownloadDeps{.make_fetcher = http_model_fetcher()}; }

}  // namespace velq
