/*
 * Runs the recognition commands against real managers over a temporary directory tree, covering
 * refusals, echoed requests, model file checks and the search for the OCR library. A test that
 * needs a live sidecar first writes its models with the reply=echo setting, then sends a request
 * and kills the child at the end. The tests that expect a refusal before launch also read the
 * running flag, since a correct error text alone would not show that no process was started.
 */
#include <sys/mman.h>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "speech/recognition/asr_commands.hpp"
#include "speech/recognition/ocr_commands.hpp"

namespace velq {
namespace {

using testing::TempTree;

// Must equal, byte for byte, the text SidecarCore::request returns for an empty payload; the
// speech and the OCR tests both compare against it.
constexpr const char* kEmpty = "请求数据为空，已拒绝发送（0 长度帧是 sidecar 的关闭信号）";

// The tree is declared before the paths because members are initialised in declaration order and
// the paths are taken from it.
class RecognitionTest : public ::testing::Test {
 protected:
  TempTree tree;
  SpeechPaths paths = tree.paths();
};

TEST_F(RecognitionTest, asr_recognize_sends_raw_bytes_unchanged_and_refuses_json) {
  tree.asr_models("reply=echo");
  AsrManager asr;
  EXPECT_EQ(asr_recognize(asr, paths, CommandBody(Json{{"audio", "x"}})), Err("expected raw bytes"));
  EXPECT_EQ(asr_recognize(asr, paths, CommandBody(std::vector<std::uint8_t>{})), Err(kEmpty));
  EXPECT_FALSE(asr.status().running);  // neither refusal started the sidecar
  // The count that comes back shows that the payload was neither re-encoded nor cut. At 160044
  // bytes it is also larger than a default 64 KiB Linux pipe.
  EXPECT_EQ(asr_recognize(asr, paths, CommandBody(std::vector<std::uint8_t>(160044, 1))),
            std::string("received 160044 bytes"));
  kill_asr(asr);
}

TEST_F(RecognitionTest, a_body_beyond_four_gibibytes_is_refused_by_its_length) {
  AsrManager asr;
  // 2^32 is one more than 0xFFFFFFFF, the largest length a four-byte header can hold.
  const std::size_t n = 0x100000000ull;
  // Nothing is committed for this mapping: it is unreserved and read-only, and the refusal comes
  // before a byte is touched.
  void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  // No models are written in this test, so the size error can only appear if the length is checked
  // before the start looks for them.
  auto r = asr_recognize_bytes(asr, paths, std::span(static_cast<const std::uint8_t*>(p), n));
  ::munmap(p, n);
  EXPECT_EQ(r, Err("请求数据过大: 4294967296 字节"));
}

TEST_F(RecognitionTest, asr_recognize_during_a_download_is_refused) {
  tree.asr_models("reply=echo");
  AsrManager asr;
  ASSERT_TRUE(asr.try_begin_download());
  // Two bytes pass the empty check, so it is the start inside the request that refuses.
  EXPECT_EQ(asr_recognize(asr, paths, CommandBody(std::vector<std::uint8_t>{1, 2})),
            Err("asr-server 模型正在下载中，请稍后再试"));
  EXPECT_EQ(record::write(get_asr_status(asr)).dump(), R"({"running":false,"pid":null,"downloading":true})");
}

TEST_F(RecognitionTest, start_status_and_kill_commands_drive_the_manager) {
  tree.asr_models("reply=echo");
  AsrManager asr;
  kill_asr(asr);  // nothing running: no effect
  ASSERT_TRUE(start_asr(asr, paths));
  EXPECT_TRUE(get_asr_status(asr).running);
  // The kill drops the watch entry at once, so the next status reads false without waiting for the
  // process to end.
  kill_asr(asr);
  EXPECT_FALSE(get_asr_status(asr).running);
}

TEST_F(RecognitionTest, check_asr_model_reports_the_resource_folder_when_only_it_is_complete) {
  TempTree::write(tree.resources() / "asr-models/sense-voice-small/model.int8.onnx", "12345");
  TempTree::write(tree.resources() / "asr-models/sense-voice-small/tokens.txt", "abc");
  TempTree::write(tree.asr_dir() / "tokens.txt", "x");  // app data incomplete
  auto r = check_asr_model(paths);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ready, true);
  EXPECT_EQ(r->models[0].size, 5u);
  // The app data copy of tokens.txt holds one byte, so a size of 3 shows that the two folders are
  // not mixed in one report.
  EXPECT_EQ(r->models[1].size, 3u);
  EXPECT_EQ(r->models[0].url, "https://files.brelmondix.com/sense-voice-small/model.int8.onnx");
}

TEST_F(RecognitionTest, check_asr_model_with_a_file_missing_everywhere_reports_the_app_data_folder) {
  TempTree::write(tree.asr_dir() / "model.int8.onnx", "1234");
  auto r = check_asr_model(paths);
  ASSERT_TRUE(r);
  // Comparing the whole text also pins the key order and the size of 0 given for a missing file.
  EXPECT_EQ(
      json::dump(record::write(*r)),
      R"({"models":[{"exists":true,"file":"model.int8.onnx","size":4,"url":"https://files.brelmondix.com/sense-voice-small/model.int8.onnx"},)"
      R"({"exists":false,"file":"tokens.txt","size":0,"url":"https://files.brelmondix.com/sense-voice-small/tokens.txt"}],"ready":false})");
}

TEST_F(RecognitionTest, check_asr_model_fails_only_when_a_folder_cannot_be_resolved) {
  SpeechPaths p = paths;
  p.resource_dir = []() -> Result<fs::path> { return Err("no resources"); };
  EXPECT_EQ(check_asr_model(p), Err("获取资源目录失败: no resources"));
  // The resource folder still fails here, yet the app data error is the one returned, and without
  // a prefix.
  p.app_data_dir = []() -> Result<fs::path> { return Err("no app data"); };
  EXPECT_EQ(check_asr_model(p), Err("no app data"));
}

TEST_F(RecognitionTest, ocr_recognize_decodes_strict_base64_before_anything_starts) {
  tree.ocr_models("reply=echo");
  OcrManager ocr;
  EXPECT_EQ(ocr_recognize(ocr, paths, ""), Err(kEmpty));
  // In order: characters outside the alphabet, missing padding, data after padding, and leftover
  // bits that are not zero. In "AB==" the B is 000001, and its last four bits, 0001, belong to no
  // byte.
  for (const char* bad : {"data:image/jpeg;base64,AAAA", "AAA", "AA=A", "AB=="}) {
    SCOPED_TRACE(bad);
    auto r = ocr_recognize(ocr, paths, bad);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("base64: ")) << r.error();
  }
  EXPECT_FALSE(ocr.status().running);
  // Eight characters without padding carry 8 * 6 = 48 bits, which is 6 bytes.
  EXPECT_EQ(ocr_recognize(ocr, paths, "/9j/4AAQ"), std::string("received 6 bytes"));
  kill_ocr(ocr);
}

TEST_F(RecognitionTest, capture_and_ocr_passes_the_capture_error_and_never_starts_the_sidecar) {
  tree.ocr_models("reply=echo");
  OcrManager ocr;
  std::vector<double> seen;
  CaptureRegionJpeg empty = [&](double x, double y, double w, double h) -> Result<std::vector<std::uint8_t>> {
    // Recording the arguments shows that the fractions reach the capture in order and unclamped,
    // the zero width included.
    seen = {x, y, w, h};
    return Err("crop region is empty");
  };
  EXPECT_EQ(capture_and_ocr(ocr, paths, empty, 0.1, 0.2, 0.0, 0.4), Err("crop region is empty"));
  EXPECT_EQ(seen, (std::vector<double>{0.1, 0.2, 0.0, 0.4}));
  EXPECT_FALSE(ocr.status().running);

  CaptureRegionJpeg frame = [](double, double, double, double) -> Result<std::vector<std::uint8_t>> {
    return std::vector<std::uint8_t>(777, 0xFF);
  };
  EXPECT_EQ(capture_and_ocr(ocr, paths, frame, 0, 0, 1, 1), std::string("received 777 bytes"));
  kill_ocr(ocr);
}

// Both candidates point into the temporary tree, so a library installed on the machine cannot
// affect the tests that use this search.
class OcrRuntimeTest : public RecognitionTest {
 protected:
  fs::path app = tree.root() / "prog/libtesseract.so.5";
  fs::path sys = tree.root() / "sys/libtesseract.so.5";
  OcrRuntimeSearch search{app, sys};
};

TEST_F(OcrRuntimeTest, the_runtime_beside_the_program_comes_first) {
  // The content is no real library: the search accepts a regular, non-empty file without loading
  // it.
  TempTree::write(app, "elf");
  TempTree::write(sys, "elf");
  OcrRuntime rt = find_ocr_runtime(search);
  EXPECT_EQ(rt, (OcrRuntime{.available = true, .message = "", .path = app.string(), .source = "app"}));
}

TEST_F(OcrRuntimeTest, an_empty_file_beside_the_program_gives_way_to_the_system_copy) {
  TempTree::write(app, "");
  TempTree::write(sys, "elf");
  EXPECT_EQ(find_ocr_runtime(search).source, "system");
}

TEST_F(OcrRuntimeTest, a_directory_or_a_symbolic_link_is_not_the_runtime) {
  fs::create_directories(app);
  OcrRuntime missing{.available = false, .message = std::string(kOcrRuntimeMissing)};
  EXPECT_EQ(find_ocr_runtime(search), missing);
  // The link's target would pass as a runtime by itself, so the refusal below is due to the link.
  TempTree::write(tree.root() / "real.so", "elf");
  fs::create_directories(sys.parent_path());
  fs::create_symlink(tree.root() / "real.so", sys);
  EXPECT_EQ(find_ocr_runtime(search), missing);
}

TEST_F(OcrRuntimeTest, models_without_a_runtime_are_not_ready) {
  tree.ocr_models("reply=echo");
  auto r = check_ocr_model(paths, search);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->models_ready, true);
  EXPECT_EQ(r->runtime_ready, false);
  EXPECT_EQ(r->ready, false);
  EXPECT_EQ(r->models.size(), 3u);
  // Adding the library is the only change, so it alone turns the combined ready flag true.
  TempTree::write(sys, "elf");
  EXPECT_EQ(check_ocr_model(paths, search).value().ready, true);
}

TEST_F(OcrRuntimeTest, the_standard_search_finds_the_library_this_build_uses) {
  // Unlike the tests above, this one looks in the machine's real library locations and needs the
  // library installed there.
  OcrRuntime rt = find_ocr_runtime(OcrRuntimeSearch::standard(paths));
  EXPECT_EQ(rt.available, true);
  EXPECT_EQ(rt.source, "system");
}

}  // namespace
}  // namespace velq
