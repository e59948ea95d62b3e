/*
 * Runs the model download against a scripted fetcher held in memory, so statuses, chunk sizes and
 * broken bodies are exact and no network is used. A test fills the route table by full URL, calls
 * the download for one manager, then checks the files on disk, the requests made, the recorded
 * waits and the progress events. The fixture shares one hub, receiver and fake server within a
 * test. The fake derives the attempt number from its request log, so clearing that log also
 * restarts a route's script.
 */
#include "speech/models/model_download.hpp"

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace velq {
namespace {

using testing::StderrCapture;
using testing::TempTree;

// Scripted file server behind the fetch interface.
struct Route {
  // Must hold at least one entry, since the lookup uses size() - 1 as its upper bound.
  std::vector<int> statuses{200};  // per attempt; the last repeats
  std::string body;
  // When false, the head handler gets no length, as with a chunked HTTP response.
  bool state_length = true;
  std::size_t chunk = 256 * 1024;
  bool break_body = false;  // stops after the first chunk with a receive error
};

class FakeServer {
 public:
  std::map<std::string, Route> routes;
  std::vector<std::string> requests;
  int clients = 0;
  // Called for each request after it is logged and before its route is looked up, so a hook can
  // still change the route or start another download from inside the first.
  std::function<void(const std::string&)> on_request;

  // The returned function keeps a pointer to this server and must not outlive it. Each call counts
  // one client, which lets tests tell whether a run made a fetcher at all.
  MakeModelFetcher maker() {
    return [this]() -> Result<std::unique_ptr<ModelFetcher>> {
      ++clients;
      return std::unique_ptr<ModelFetcher>(new Client(*this));
    };
  }

 private:
  struct Client : ModelFetcher {
    explicit Client(FakeServer& s) : s(s) {}
    FakeServer& s;
    std::expected<void, Failure> get(const std::string& url, const Handlers& h) override {
      // Counted before the URL is logged, so the first request for a URL is attempt 0.
      int attempt = static_cast<int>(std::count(s.requests.begin(), s.requests.end(), url));
      s.requests.push_back(url);
      if (s.on_request) s.on_request(url);
      auto it = s.routes.find(url);
      // A URL without a route stands for a server that cannot be reached: the failure is in the
      // transport phase and no handler is called.
      if (it == s.routes.end()) return std::unexpected(Failure{Phase::transport, "Couldn't connect to server"});
      const Route& r = it->second;
      // With statuses {503, 200}, attempt 0 gets 503 and attempt 1 gets 200; attempt 2 is clamped
      // to index 1 and gets 200 again.
      int status = r.statuses[std::min<std::size_t>(attempt, r.statuses.size() - 1)];
      auto length = r.state_length ? std::optional<std::uint64_t>(r.body.size()) : std::nullopt;
      // The handler sees every status, errors included, and decides whether to go on. If it
      // returns an error, no body is delivered and its text comes back as a handler failure.
      if (auto ok = h.on_head(status, length); !ok) return std::unexpected(Failure{Phase::handler, ok.error()});
      // substr shortens the last piece to what is left. An empty body delivers no chunk and still
      // succeeds.
      for (std::size_t at = 0; at < r.body.size(); at += r.chunk) {
        auto piece = std::string_view(r.body).substr(at, r.chunk);
        if (auto ok = h.on_chunk(frame_bytes(piece)); !ok) return std::unexpected(Failure{Phase::handler, ok.error()});
        // Checked after the chunk was handed over, so the caller has already taken in some data
        // when the error arrives.
        if (r.break_body) return std::unexpected(Failure{Phase::body, "Connection reset by peer"});
      }
      return {};
    }
    static std::span<const std::uint8_t> frame_bytes(std::string_view s) {
      return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
    }
  };
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ModelDownloadTest : public ::testing::Test {
 protected:
  TempTree tree;
  SpeechPaths paths = tree.paths();
  AppHub hub;
  BroadcastReceiver<AppEvent> rx = hub.subscribe();
  FakeServer server;
  std::vector<std::chrono::seconds> waits;
  // The fetcher maker points to server and the sleep function to this fixture's waits, both
  // declared above. Waits are recorded, not slept.
  ModelDownloadDeps deps{.make_fetcher = server.maker(),
                         .sleep = [this](std::chrono::seconds s) { waits.push_back(s); },
                         .origin = "https://files.test"};

  // Takes everything out of the receiver and keeps only download progress. A second call returns
  // just what was published since the first.
  std::vector<ev::ModelDownloadProgress> events() {
    std::vector<ev::ModelDownloadProgress> out;
    for (;;) {
      auto r = rx.try_recv();
      auto* e = std::get_if<AppEvent>(&r);
      if (!e) break;
      if (auto* p = std::get_if<ev::ModelDownloadProgress>(e)) out.push_back(*p);
    }
    return out;
  }
  void serve_ocr(const std::string& file, Route r) { server.routes["https://files.test/" + file] = std::move(r); }
};

TEST_F(ModelDownloadTest, one_missing_file_of_three_is_file_zero_of_one) {
  TempTree::write(tree.ocr_dir() / "pp-ocrv6_medium_det.onnx", "d");
  TempTree::write(tree.ocr_dir() / "ppocrv6_dict.txt", "t");
  // 600 KiB in pieces of 256 KiB makes three chunks: 256, 256 and 88 KiB.
  std::string body(600 * 1024, 'r');
  serve_ocr("pp-ocrv6_medium_rec.onnx", {.body = body});
  OcrManager ocr;
  ASSERT_TRUE(download_ocr_model(hub, ocr, paths, deps));
  EXPECT_EQ(read_text(tree.ocr_dir() / "pp-ocrv6_medium_rec.onnx"), body);
  EXPECT_FALSE(fs::exists(tree.ocr_dir() / "pp-ocrv6_medium_rec.onnx.part"));
  auto ev = events();
  ASSERT_EQ(ev.size(), 5u);  // start, three chunks, completed
  EXPECT_EQ(ev[0], (ev::ModelDownloadProgress{.name = "ocr",
                                              .status = "downloading",
                                              .file = "pp-ocrv6_medium_rec.onnx",
                                              .current = 0,
                                              .total = 1,
                                              .percentage = std::nullopt,
                                              .message = "正在下载 pp-ocrv6_medium_rec.onnx (1/1)..."}));
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(ev[i].current, 0u);
    EXPECT_EQ(ev[i].total, 1u);
  }
  // 256 of 600 KiB is 42.67%. The event carries the exact value, while its message rounds it to
  // 43%.
  EXPECT_DOUBLE_EQ(*ev[1].percentage, 256.0 * 100 / 600);
  EXPECT_EQ(ev[1].message, "pp-ocrv6_medium_rec.onnx (1/1) — 43%");
  EXPECT_EQ(ev[3].percentage, 100.0);
  EXPECT_EQ(ev[4], (ev::ModelDownloadProgress{.name = "ocr", .status = "completed", .message = "所有模型下载完成"}));
  EXPECT_FALSE(ocr.downloading());
  // One fetcher serves the whole run; it is not made anew for each file.
  EXPECT_EQ(server.clients, 1);
}

TEST_F(ModelDownloadTest, a_body_without_a_stated_length_reports_zero_percent) {
  TempTree::write(tree.asr_dir() / "tokens.txt", "t");
  server.routes["https://files.test/sense-voice-small/model.int8.onnx"] =
      Route{.body = std::string(1000, 'm'), .state_length = false, .chunk = 300};
  AsrManager asr;
  ASSERT_TRUE(download_asr_model(hub, asr, paths, deps));
  auto ev = events();
  ASSERT_EQ(ev.size(), 6u);
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(ev[i].percentage, 0.0);
    EXPECT_EQ(ev[i].message, "model.int8.onnx (1/1) — 0%");
  }
}

TEST_F(ModelDownloadTest, a_file_answering_404_is_tried_three_times_and_never_created) {
  StderrCapture err;
  // The 404 reply has a body, so the checks for a missing file and a missing .part file show that
  // an error page is not stored as a model.
  serve_ocr("pp-ocrv6_medium_det.onnx", {.statuses = {404}, .body = "nope"});
  OcrManager ocr;
  EXPECT_EQ(download_ocr_model(hub, ocr, paths, deps), Err("下载失败 pp-ocrv6_medium_det.onnx: HTTP 404 Not Found"));
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(2), std::chrono::seconds(4)}));
  EXPECT_EQ(server.requests.size(), 3u);
  EXPECT_FALSE(fs::exists(tree.ocr_dir() / "pp-ocrv6_medium_det.onnx"));
  EXPECT_FALSE(fs::exists(tree.ocr_dir() / "pp-ocrv6_medium_det.onnx.part"));
  EXPECT_FALSE(ocr.downloading());
  auto ev = events();
  ASSERT_EQ(ev.size(), 3u);  // one start event per attempt, no completion
  for (const auto& e : ev) EXPECT_EQ(e.status, "downloading");
  std::string text = err.text();
  // Both retry lines are searched for as one string, which also fixes their order and rules out
  // other output between them. The number shown is that of the coming attempt.
  EXPECT_NE(text.find("[ocr-server] 重试 pp-ocrv6_medium_det.onnx (2/3)，等待 2s...\n"
                      "[ocr-server] 重试 pp-ocrv6_medium_det.onnx (3/3)，等待 4s...\n"),
            std::string::npos)
      << text;
}

TEST_F(ModelDownloadTest, a_broken_body_leaves_no_file_and_a_later_attempt_completes_it) {
  TempTree::write(tree.asr_dir() / "tokens.txt", "t");
  // The first attempt answers 503 and the second delivers the file, so there is exactly one wait.
  Route r{.statuses = {503, 200}, .body = std::string(700, 'x'), .chunk = 100};
  server.routes["https://files.test/sense-voice-small/model.int8.onnx"] = r;
  AsrManager asr;
  ASSERT_TRUE(download_asr_model(hub, asr, paths, deps));
  EXPECT_EQ(waits.size(), 1u);
  EXPECT_EQ(read_text(tree.asr_dir() / "model.int8.onnx"), std::string(700, 'x'));

  fs::remove(tree.asr_dir() / "model.int8.onnx");
  // Restarts the attempt count for this URL. The waits are cleared as well, so the count below
  // covers the second run alone.
  server.requests.clear();
  waits.clear();
  r.statuses = {200};
  // Each attempt now delivers 100 of the 700 bytes and then fails. The partial data must be gone
  // afterwards, or a later check, which looks only at whether files exist, could take it for a
  // model.
  r.break_body = true;
  server.routes["https://files.test/sense-voice-small/model.int8.onnx"] = r;
  EXPECT_EQ(download_asr_model(hub, asr, paths, deps), Err("下载数据失败 model.int8.onnx: Connection reset by peer"));
  EXPECT_FALSE(fs::exists(tree.asr_dir() / "model.int8.onnx"));
  EXPECT_FALSE(fs::exists(tree.asr_dir() / "model.int8.onnx.part"));
  EXPECT_EQ(waits.size(), 2u);
}

TEST_F(ModelDownloadTest, files_fetched_before_a_failure_stay_and_the_rest_are_fetched_later) {
  // Only the first file has a route. It is fetched, the second fails on all its attempts, and the
  // third is not reached.
  serve_ocr("pp-ocrv6_medium_det.onnx", {.body = "det"});
  OcrManager ocr;
  // rec has no route: a transport failure.
  EXPECT_EQ(download_ocr_model(hub, ocr, paths, deps),
            Err("下载失败 pp-ocrv6_medium_rec.onnx: Couldn't connect to server"));
  EXPECT_EQ(read_text(tree.ocr_dir() / "pp-ocrv6_medium_det.onnx"), "det");
  serve_ocr("pp-ocrv6_medium_rec.onnx", {.body = "rec"});
  serve_ocr("ppocrv6_dict.txt", {.body = "dict"});
  server.requests.clear();
  ASSERT_TRUE(download_ocr_model(hub, ocr, paths, deps));
  // The second run asks only for the two files still missing, in the order of the set; the one
  // kept from the failed run is not fetched again.
  EXPECT_EQ(server.requests, (std::vector<std::string>{"https://files.test/pp-ocrv6_medium_rec.onnx",
                                                       "https://files.test/ppocrv6_dict.txt"}));
}

TEST_F(ModelDownloadTest, a_second_run_of_the_same_kind_is_refused_while_the_first_goes_on) {
  TempTree::write(tree.asr_dir() / "tokens.txt", "t");
  server.routes["https://files.test/sense-voice-small/model.int8.onnx"] = Route{.body = "m"};
  AsrManager asr;
  Result<void> second;
  // The hook runs inside the first download's request, so the second call happens while the first
  // still holds the downloading flag, without needing a thread. The refusal must come before any
  // request, as a request would call this hook again.
  server.on_request = [&](const std::string&) { second = download_asr_model(hub, asr, paths, deps); };
  ASSERT_TRUE(download_asr_model(hub, asr, paths, deps));
  EXPECT_EQ(second, Err("asr-server 模型正在下载中，请稍后再试"));
  EXPECT_FALSE(asr.downloading());
  EXPECT_TRUE(fs::exists(tree.asr_dir() / "model.int8.onnx"));
}

TEST_F(ModelDownloadTest, present_models_stop_the_running_sidecar_and_report_ready) {
  tree.ocr_models("reply=echo");
  OcrManager ocr;
  // Starts the sidecar so that there is something to stop. The download stops it even though no
  // file is missing.
  ASSERT_TRUE(ocr.start(paths));
  ASSERT_TRUE(download_ocr_model(hub, ocr, paths, deps));
  EXPECT_FALSE(ocr.status().running);
  // No fetcher is made when all files are present, so a broken HTTP setup cannot fail such a run.
  EXPECT_EQ(server.clients, 0);
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], (ev::ModelDownloadProgress{.name = "ocr", .status = "completed", .message = "所有模型已就绪"}));
}

TEST_F(ModelDownloadTest, speech_models_in_the_resource_folder_only_need_no_download) {
  // A complete set in the resource folder counts as present for speech recognition, even with
  // nothing under app data.
  TempTree::write(tree.resources() / "asr-models/sense-voice-small/model.int8.onnx", "m");
  TempTree::write(tree.resources() / "asr-models/sense-voice-small/tokens.txt", "t");
  AsrManager asr;
  ASSERT_TRUE(download_asr_model(hub, asr, paths, deps));
  EXPECT_TRUE(server.requests.empty());
  EXPECT_EQ(events().at(0).message, "所有模型已就绪");
}

TEST_F(ModelDownloadTest, setup_failures_end_the_run_and_clear_the_flag) {
  OcrManager ocr;
  // A regular file occupies the folder's path, so creating the directory fails.
  TempTree::write(tree.app_data() / "ocr-models", "a file where the folder goes");
  auto r = download_ocr_model(hub, ocr, paths, deps);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("创建模型目录失败: ")) << r.error();
  EXPECT_FALSE(ocr.downloading());
  // Clears the way for the folder step, so the next run gets as far as making the fetcher. That
  // run also relies on the flag having been cleared, or it would be refused as already
  // downloading.
  fs::remove(tree.app_data() / "ocr-models");
  ModelDownloadDeps broken = deps;
  broken.make_fetcher = []() -> Result<std::unique_ptr<ModelFetcher>> { return Err("no TLS"); };
  EXPECT_EQ(download_ocr_model(hub, ocr, paths, broken), Err("创建 HTTP 客户端失败: no TLS"));
  EXPECT_FALSE(ocr.downloading());
  // Both failures come before the first file is started, so no progress event is published.
  EXPECT_TRUE(events().empty());
}

TEST(HttpReason, standard_phrases_and_unknown_codes) {
  EXPECT_EQ(http_reason_phrase(404), "Not Found");
  EXPECT_EQ(http_reason_phrase(503), "Service Unavailable");
  // A code without a standard phrase gets a fixed placeholder, not an empty text.
  EXPECT_EQ(http_reason_phrase(599), "<unknown status code>");
}

}  // namespace
}  // namespace velq
