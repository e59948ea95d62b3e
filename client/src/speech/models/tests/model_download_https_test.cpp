// The model download over HTTPS against the fake file server (test CA, files.test on loopback).
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "speech/models/http_model_fetcher.hpp"
#include "testing/fake_server.hpp"

namespace velq {
namespace {

using testing::StderrCapture;
using testing::TempTree;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ModelDownloadHttpsTest : public ::testing::Test {
 protected:
  // The leaf certificate names files.test, while connect_to sends that host's port 443 to the port
  // the fake server listens on. URLs can therefore keep the plain https origin, and the host name
  // still matches the certificate. ensure_tls runs before the certificate and the server are made.
  void SetUp() override {
    fakes::ensure_tls();
    auto& pki = fakes::TestPki::shared();
    auto srv = fakes::FakeServer::start({.cert = pki.leaf({"files.test"})});
    ASSERT_TRUE(srv) << srv.error();
    server = std::move(*srv);
    deps.make_fetcher =
        http_model_fetcher({.extra_ca_file = pki.ca_file(), .connect_to = {{"files.test", 443, server->port()}}});
  }

  // Drains the receiver until it yields something other than an AppEvent, dropping events of other
  // kinds. Drained events are gone, so a test calls this once, after the download has returned.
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

  TempTree tree;
  SpeechPaths paths = tree.paths();
  AppHub hub;
  // Subscribed while the fixture is built, before a test body can start a download, so the start
  // event is received too. It must stay declared after hub, which its initializer uses.
  BroadcastReceiver<AppEvent> rx = hub.subscribe();
  std::unique_ptr<fakes::FakeServer> server;
  std::vector<std::chrono::seconds> waits;
  // The sleep function records the requested wait instead of sleeping, so retries cost no time and
  // a test can compare the exact durations.
  ModelDownloadDeps deps{.make_fetcher = nullptr,
                         .sleep = [this](std::chrono::seconds s) { waits.push_back(s); },
                         .origin = "https://files.test"};
};

TEST_F(ModelDownloadHttpsTest, a_404_is_tried_three_times_with_waits_of_two_and_four_seconds) {
  StderrCapture err;
  OcrManager ocr;
  EXPECT_EQ(download_ocr_model(hub, ocr, paths, deps), Err("下载失败 pp-ocrv6_medium_det.onnx: HTTP 404 Not Found"));
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(2), std::chrono::seconds(4)}));
  auto reqs = server->requests();
  ASSERT_EQ(reqs.size(), 3u);
  // No route was registered, and the three requests are all for the first file of the set: once
  // its attempts are used up the run ends without asking for the other files.
  for (const auto& r : reqs) EXPECT_EQ(r.path, "/pp-ocrv6_medium_det.onnx");
  EXPECT_FALSE(fs::exists(tree.ocr_dir() / "pp-ocrv6_medium_det.onnx"));
  EXPECT_FALSE(fs::exists(tree.ocr_dir() / "pp-ocrv6_medium_det.onnx.part"));
  EXPECT_FALSE(ocr.downloading());
  EXPECT_TRUE(err.wait_for("[ocr-server] 重试 pp-ocrv6_medium_det.onnx (3/3)，等待 4s...\n"));
}

TEST_F(ModelDownloadHttpsTest, a_chunked_body_reports_zero_percent_in_every_chunk_event) {
  // With tokens.txt in place one file is left to fetch, which is why the messages below count
  // (1/1).
  TempTree::write(tree.asr_dir() / "tokens.txt", "t");
  std::string body(600 * 1024, 'm');
  server->on("GET", "/sense-voice-small/model.int8.onnx",
             [&](const fakes::RecordedRequest&) { return fakes::Reply{.body = body, .chunked = true}; });
  AsrManager asr;
  ASSERT_TRUE(download_asr_model(hub, asr, paths, deps));
  EXPECT_EQ(read_text(tree.asr_dir() / "model.int8.onnx"), body);
  auto ev = events();
  // How a chunked body is split into events depends on the transport, so only a minimum is
  // checked: start, at least one chunk and completion. The loop skips the first and last event for
  // the same reason.
  ASSERT_GE(ev.size(), 3u);
  for (std::size_t i = 1; i + 1 < ev.size(); ++i) {
    EXPECT_EQ(ev[i].percentage, 0.0);
    EXPECT_EQ(ev[i].message, "model.int8.onnx (1/1) — 0%");
  }
  EXPECT_EQ(ev.back().message, "所有模型下载完成");
}

TEST_F(ModelDownloadHttpsTest, one_missing_file_of_three_comes_in_large_chunks) {
  TempTree::write(tree.ocr_dir() / "pp-ocrv6_medium_det.onnx", "d");
  TempTree::write(tree.ocr_dir() / "ppocrv6_dict.txt", "t");
  std::string body(1'100'000, 'r');
  // The letters repeat every 26 bytes, and 262144 leaves a remainder of 12 when divided by 26.
  // Each full chunk thus starts at a different letter than the one before it, and a swapped or
  // repeated chunk would show in the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  server->on("GET", "/pp-ocrv6_medium_rec.onnx",
             [&](const fakes::RecordedRequest&) { return fakes::Reply{.body = body}; });
  OcrManager ocr;
  ASSERT_TRUE(download_ocr_model(hub, ocr, paths, deps));
  EXPECT_EQ(read_text(tree.ocr_dir() / "pp-ocrv6_medium_rec.onnx"), body);
  auto ev = events();
  // Start, four full 256 KiB chunks and the tail, completion.
  ASSERT_EQ(ev.size(), 7u);
  EXPECT_EQ(ev[0].message, "正在下载 pp-ocrv6_medium_rec.onnx (1/1)...");
  // Covers the start event and the five chunk events. current is the zero-based index of the file,
  // so it stays 0 even when the file reaches 100%.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(ev[i].current, 0u);
    EXPECT_EQ(ev[i].total, 1u);
  }
  // The first chunk gives 262144 of 1,100,000 bytes, about 23.8%. Four full chunks make 1,048,576
  // bytes, and the tail of 51,424 bytes brings event 5 to exactly 100%.
  EXPECT_DOUBLE_EQ(*ev[1].percentage, 262144.0 * 100 / 1'100'000);
  EXPECT_EQ(ev[5].percentage, 100.0);
  EXPECT_EQ(ev[5].message, "pp-ocrv6_medium_rec.onnx (1/1) — 100%");
  EXPECT_EQ(server->request_count(), 1u);
}

TEST_F(ModelDownloadHttpsTest, a_connection_dropped_mid_body_leaves_no_file) {
  TempTree::write(tree.asr_dir() / "tokens.txt", "t");
  // The reply breaks off after 300,000 of its 400,000 bytes, so the head has been accepted and
  // body data has been sent when the attempt fails. That gives the error text for body data, not
  // the one for a failed request.
  server->on("GET", "/sense-voice-small/model.int8.onnx", [](const fakes::RecordedRequest&) {
    return fakes::Reply{.body = std::string(400'000, 'x'), .drop_after = 300'000};
  });
  AsrManager asr;
  auto r = download_asr_model(hub, asr, paths, deps);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("下载数据失败 model.int8.onnx: ")) << r.error();
  // Two waits mean three attempts: a broken body is retried like an error status.
  EXPECT_EQ(waits.size(), 2u);
  EXPECT_FALSE(fs::exists(tree.asr_dir() / "model.int8.onnx"));
  EXPECT_FALSE(fs::exists(tree.asr_dir() / "model.int8.onnx.part"));
}

TEST_F(ModelDownloadHttpsTest, an_untrusted_server_is_a_transport_failure) {
  // The certificate carries the right host name but comes from an issuer outside the CA file given
  // to the fetcher, so the name check cannot be what fails.
  auto rogue =
      fakes::FakeServer::start({.cert = fakes::TestPki::shared().leaf({"files.test"}, fakes::Issuer::untrusted)});
  ASSERT_TRUE(rogue);
  deps.make_fetcher = http_model_fetcher(
      {.extra_ca_file = fakes::TestPki::shared().ca_file(), .connect_to = {{"files.test", 443, (*rogue)->port()}}});
  OcrManager ocr;
  auto r = download_ocr_model(hub, ocr, paths, deps);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("下载失败 pp-ocrv6_medium_det.onnx: error sending request")) << r.error();
  // The handshake fails before any HTTP request is sent, so the server records none.
  EXPECT_EQ((*rogue)->request_count(), 0u);
}

}  // namespace
}  // namespace velq
