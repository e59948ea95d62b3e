/*
 * Runs the sidecar managers against real child processes and checks what callers see: results,
 * error texts, status and log lines. Most tests use a scripted sidecar whose behaviour comes from
 * a script planted in the kind's first model file, so the script must be written before the child
 * starts, and a changed script needs a new child. The manager spawns the child, reads its start-up
 * frame and exchanges request and reply frames, while the tests follow the child through status(),
 * its pid and captured stderr. The last tests run the shipped executables, which must refuse such
 * scripts and malformed models.
 */
#include "speech/sidecar/sidecar_manager.hpp"

#include <fcntl.h>
#include <signal.h>

#include <thread>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "speech/sidecar/frame.hpp"

namespace velq {
namespace {

using testing::eventually;
using testing::StderrCapture;
using testing::TempTree;

// The span does not own its bytes, so the text behind s must outlive the call that uses it.
std::span<const std::uint8_t> bytes(std::string_view s) { return frame::as_bytes(s); }

// Signal 0 delivers nothing and only tests whether the pid exists. An exited child that has not
// been reaped still counts as alive, so waiting for false also proves that the child was reaped.
bool process_alive(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

class SidecarManagerTest : public ::testing::Test {
 protected:
  TempTree tree;
  // Built from tree, which must therefore stay declared above it. The default program directory
  // holds the scripted sidecars.
  SpeechPaths paths = tree.paths();
};

TEST_F(SidecarManagerTest, a_request_starts_the_sidecar_and_a_live_child_is_reused) {
  tree.asr_models("reply=echo");
  AsrManager m;
  EXPECT_EQ(m.request(paths, bytes("hello")), std::string("received 5 bytes"));
  auto first = m.status();
  ASSERT_TRUE(first.running);
  // Starting again with a live child succeeds and changes nothing, which the unchanged pid shows.
  ASSERT_TRUE(m.start(paths));
  EXPECT_EQ(m.status().pid, first.pid);
  EXPECT_EQ(m.request(paths, bytes("again")), std::string("received 5 bytes"));
  EXPECT_EQ(m.status().pid, first.pid);
  EXPECT_EQ(record::write(m.status()).dump(),
            fmt::format(R"({{"running":true,"pid":{},"downloading":false}})", *first.pid));
  m.kill();
}

// With reply=args the child answers with its own command line, so the reply shows exactly what the
// manager passed, including order and full model paths.
TEST_F(SidecarManagerTest, each_kind_starts_with_its_model_arguments) {
  tree.asr_models("reply=args");
  tree.ocr_models("reply=args");
  AsrManager asr;
  OcrManager ocr;
  std::string a = tree.asr_dir().string(), o = tree.ocr_dir().string();
  EXPECT_EQ(asr.request(paths, bytes("x")),
            fmt::format("--model {0}/model.int8.onnx --tokens {0}/tokens.txt --language zh --provider directml", a));
  EXPECT_EQ(ocr.request(paths, bytes("x")),
            fmt::format("--det-model {0}/pp-ocrv6_medium_det.onnx --rec-model {0}/pp-ocrv6_medium_rec.onnx "
                        "--dict-path {0}/ppocrv6_dict.txt",
                        o));
  asr.kill();
  ocr.kill();
}

TEST_F(SidecarManagerTest, a_thousand_requests_in_a_row_use_one_child) {
  tree.ocr_models("reply=echo");
  OcrManager m;
  std::string payload(4096, 'x');
  ASSERT_TRUE(m.start(paths));
  auto pid = m.status().pid;
  // Stops at the first failure and prints its index. A single reply read out of step would also
  // spoil those after it.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(m.request(paths, bytes(payload)), std::string("received 4096 bytes")) << i;
  EXPECT_EQ(m.status().pid, pid);
  m.kill();
}

TEST_F(SidecarManagerTest, a_dead_child_is_reported_then_replaced_on_the_next_request) {
  StderrCapture err;
  // The child answers one request and exits with code 3 on the next, so the code in the log line
  // can be told from a default.
  tree.asr_models("die_after=1\nexit_code=3");
  AsrManager m;
  ASSERT_TRUE(m.request(paths, bytes("one")));
  auto old = m.status().pid;
  // The child exits on its second request: the exchange fails, the child stays in the slot.
  EXPECT_EQ(m.request(paths, bytes("two")), Err("read response header: failed to fill whole buffer"));
  ASSERT_TRUE(eventually([&] { return !m.status().running; }));
  // The exited child is still in the slot, so this request logs its exit status, spawns a
  // replacement and is then answered by it. The new child begins its own count and can serve one
  // request again.
  EXPECT_EQ(m.request(paths, bytes("three")), std::string("received 5 bytes"));
  EXPECT_NE(m.status().pid, old);
  EXPECT_TRUE(err.wait_for("[asr-server] Process exited with exit status: 3, restarting...\n"));
  m.kill();
}

TEST_F(SidecarManagerTest, an_exited_child_reads_as_not_running_until_kill_empties_the_slot) {
  StderrCapture err;
  tree.asr_models("die_after=0\nexit_code=0");
  AsrManager m;
  (void)m.request(paths, bytes("x"));
  ASSERT_TRUE(eventually([&] { return !m.status().running; }));
  EXPECT_EQ(m.status().pid, std::nullopt);
  // Empties the slot, so the following start finds no dead child to report. Without this call the
  // start would log the exit, as the previous test shows.
  m.kill();
  tree.asr_models("reply=echo");
  ASSERT_TRUE(m.start(paths));
  // Waiting for the Ready line first ensures the start has been logged before the text is searched
  // for a line that must be absent.
  EXPECT_TRUE(err.wait_for("[asr-server] Ready: "));
  EXPECT_EQ(err.text().find("Process exited"), std::string::npos);
  m.kill();
}

TEST_F(SidecarManagerTest, a_model_file_deleted_under_a_live_child_fails_the_request_and_keeps_the_child) {
  tree.asr_models("reply=echo");
  AsrManager m;
  ASSERT_TRUE(m.start(paths));
  auto pid = m.status().pid;
  // The model files are checked on every request, not just at a start, so the missing file is
  // named even though the running child no longer needs it to be found.
  fs::remove(tree.asr_dir() / "tokens.txt");
  EXPECT_EQ(m.request(paths, bytes("x")), Err("asr-server.exe 模型未下载（缺失: tokens.txt）。请前往设置页下载模型。"));
  EXPECT_TRUE(m.status().running);
  EXPECT_EQ(m.status().pid, pid);
  m.kill();
}

TEST_F(SidecarManagerTest, a_silent_child_times_out_and_is_terminated) {
  tree.asr_models("startup=silent");
  // Shortens the start-up wait from 30 s to 1 s; the limit also appears in the error text.
  AsrManager m(std::chrono::milliseconds(1000));
  EXPECT_EQ(m.start(paths), Err("asr-server 启动超时 (1s)"));
  EXPECT_FALSE(m.status().running);
}

TEST_F(SidecarManagerTest, a_child_exiting_before_its_startup_frame_fails_at_once) {
  tree.asr_models("startup=exit");
  AsrManager m;
  // The child exits at once: that is a failed start, not the thirty-second time-out.
  EXPECT_EQ(m.start(paths), Err("asr-server 启动失败: sidecar 进程异常退出"));
  EXPECT_FALSE(m.status().running);
}

TEST_F(SidecarManagerTest, a_slow_start_within_the_wait_succeeds) {
  tree.ocr_models("startup_delay_ms=300");
  OcrManager m;
  EXPECT_TRUE(m.start(paths));
  EXPECT_TRUE(m.status().running);
  m.kill();
}

TEST_F(SidecarManagerTest, startup_frames_that_are_not_json_fail_the_start) {
  // An empty body is no more valid JSON than a malformed one, so both modes end in the same error.
  // Only its prefix is compared, since the rest is the parser's own wording.
  for (const char* mode : {"zero", "bad-json"}) {
    SCOPED_TRACE(mode);
    tree.ocr_models(fmt::format("startup={}", mode));
    OcrManager m;
    auto r = m.start(paths);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("startup JSON: ")) << r.error();
    EXPECT_FALSE(m.status().running);
  }
}

TEST_F(SidecarManagerTest, an_oversized_startup_frame_is_parsed_from_its_head_and_the_stream_stays_in_step) {
  tree.ocr_models("startup=huge");
  OcrManager m;
  ASSERT_TRUE(m.start(paths));
  // A correct reply proves that the unread tail of the start-up frame was dropped; otherwise its
  // bytes would be taken for the header of this reply.
  EXPECT_EQ(m.request(paths, bytes("img")), std::string("received 3 bytes"));
  m.kill();
}

TEST_F(SidecarManagerTest, replies_map_to_text_or_the_sidecar_failure) {
  struct Case {
    const char* reply;
    Result<std::string> want;
  };
  const Case cases[] = {
      {"zero", std::string()},
      {"no-text", std::string()},
      {"no-error", Err("ocr-server failed: unknown")},
      {"ok-string", Err("ocr-server failed: unknown")},
      {"error", Err("ocr-server failed: scripted failure")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    tree.ocr_models(fmt::format("reply={}", c.reply));
    // A new manager for each case spawns a new child, which is what makes the rewritten script
    // take effect.
    OcrManager m;
    EXPECT_EQ(m.request(paths, bytes("img")), c.want);
    EXPECT_TRUE(m.status().running);  // a failed reply leaves the child in place
    m.kill();
  }
}

TEST_F(SidecarManagerTest, a_reply_that_is_not_json_is_a_response_json_error) {
  tree.ocr_models("reply=garbage");
  OcrManager m;
  auto r = m.request(paths, bytes("img"));
  ASSERT_FALSE(r);
  // The text after the prefix comes from the JSON parser, so it is left out of the comparison.
  EXPECT_TRUE(r.error().starts_with("response JSON: ")) << r.error();
  m.kill();
}

TEST_F(SidecarManagerTest, a_reply_over_the_limit_is_refused_and_the_child_retired) {
  tree.ocr_models("reply=huge");
  OcrManager m;
  // The announced size is one byte over the limit of 64 MiB: 67108864 + 1. The refused body is
  // never read, so the stream can no longer be trusted to start at a header, and the child is
  // dropped instead of being reused.
  EXPECT_EQ(m.request(paths, bytes("img")),
            Err("read response body: reply too large (67108865 bytes, limit 67108864)"));
  EXPECT_FALSE(m.status().running);
  tree.ocr_models("reply=echo");
  // Succeeds because the slot is empty and this request spawns a child that follows the new
  // script.
  EXPECT_EQ(m.request(paths, bytes("img")), std::string("received 3 bytes"));
  m.kill();
}

TEST_F(SidecarManagerTest, empty_requests_are_refused_before_anything_starts) {
  tree.asr_models("reply=echo");
  AsrManager m;
  // The script is valid, so a manager that started the child before checking the payload would
  // show it as running below.
  EXPECT_EQ(m.request(paths, {}), Err("请求数据为空，已拒绝发送（0 长度帧是 sidecar 的关闭信号）"));
  EXPECT_FALSE(m.status().running);
}

TEST_F(SidecarManagerTest, a_running_download_refuses_starts_and_shows_in_the_status) {
  tree.asr_models("reply=echo");
  AsrManager m;
  ASSERT_TRUE(m.try_begin_download());
  // The flag is claimed by compare-and-exchange, so a second download of the same kind is turned
  // away until end_download() clears it.
  EXPECT_FALSE(m.try_begin_download());
  EXPECT_EQ(m.start(paths), Err("asr-server 模型正在下载中，请稍后再试"));
  EXPECT_EQ(m.request(paths, bytes("x")), Err("asr-server 模型正在下载中，请稍后再试"));
  EXPECT_EQ(m.status(), (SidecarStatus{.running = false, .pid = std::nullopt, .downloading = true}));
  m.end_download();
  EXPECT_TRUE(m.start(paths));
  m.kill();
}

TEST_F(SidecarManagerTest, a_missing_executable_is_reported_by_its_file_name) {
  tree.asr_models("reply=echo");
  AsrManager m;
  // The root of the temp tree holds no executable, so the lookup finds the directory but not the
  // file.
  EXPECT_EQ(m.start(tree.paths(tree.root())), Err("asr-server.exe sidecar binary not found. Build the sidecar first."));
  SpeechPaths broken = paths;
  // Here the program directory itself cannot be determined. The inner error is replaced by the
  // same message, so callers see one text for both cases.
  broken.program_dir = []() -> Result<fs::path> { return Err("no exe"); };
  EXPECT_EQ(m.start(broken), Err("asr-server.exe sidecar binary not found. Build the sidecar first."));
}

TEST_F(SidecarManagerTest, a_poisoned_lock_refuses_work_and_kill_and_status_stay_quiet) {
  tree.asr_models("reply=echo");
  AsrManager m;
  ASSERT_TRUE(m.start(paths));
  auto pid = *m.status().pid;
  // Leaving the scope by an exception while the guard is held marks the lock as poisoned. The
  // child itself is untouched.
  try {
    auto g = m.slot_for_tests().lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(m.start(paths), Err("poisoned lock: another task failed inside"));
  EXPECT_EQ(m.request(paths, bytes("x")), Err("poisoned lock: another task failed inside"));
  // Status reports nothing running although the child is alive, so the pid saved above is the only
  // way left to check on it.
  EXPECT_FALSE(m.status().running);
  m.kill();
  EXPECT_TRUE(process_alive(pid));  // kill did nothing
  // With the poison cleared, the child is still in the slot and the second kill() can reach it.
  m.slot_for_tests().clear_poison();
  m.kill();
  EXPECT_TRUE(eventually([&] { return !process_alive(pid); }));
}

TEST_F(SidecarManagerTest, kill_with_nothing_running_is_harmless) {
  AsrManager m;
  m.kill();
  EXPECT_EQ(m.status(), SidecarStatus{});
}

TEST_F(SidecarManagerTest, child_stderr_lines_carry_the_name_and_empty_ones_are_dropped) {
  StderrCapture err;
  // Three stderr lines: a plain one, an empty one that must vanish, and one ending in a carriage
  // return that must not reach the log.
  tree.ocr_models("stderr=loading model\nstderr=\nstderr=warm\r");
  OcrManager m;
  ASSERT_TRUE(m.start(paths));
  ASSERT_TRUE(err.wait_for("[ocr-server] warm\n"));
  std::string text = err.text();
  // The manager's own "Ready" line may come between the child's two (another stream).
  const auto loading = text.find("[ocr-server] loading model\n");
  ASSERT_NE(loading, std::string::npos) << text;
  EXPECT_NE(text.find("[ocr-server] warm\n", loading), std::string::npos) << text;
  EXPECT_NE(text.find(R"([ocr-server] Ready: {"ready":true,"scripted":true})"), std::string::npos) << text;
  // A prefix with nothing after it would mean that the empty line was passed on.
  EXPECT_EQ(text.find("[ocr-server] \n"), std::string::npos);
  m.kill();
}

TEST_F(SidecarManagerTest, children_inherit_only_their_three_standard_streams) {
  // Without the close-on-exec flag this descriptor would survive into the child, so it appears in
  // the reply unless the spawn closes it.
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // A number below 3 would be one of the standard streams, and the test would then prove nothing.
  ASSERT_GE(leaky, 3);
  tree.ocr_models("reply=fds");
  OcrManager m;
  EXPECT_EQ(m.request(paths, bytes("x")), std::string("0 1 2"));
  ::close(leaky);
  m.kill();
}

TEST_F(SidecarManagerTest, a_write_to_a_closed_pipe_fails_instead_of_ending_the_program) {
  tree.asr_models("reply=close-input");
  AsrManager m;
  ASSERT_TRUE(m.start(paths));
  // At 1 MiB the payload is larger than a default pipe buffer, so the write cannot finish before
  // the child closes its end. A small payload could fit in the buffer and succeed.
  std::string payload(1 << 20, 'a');
  EXPECT_EQ(m.request(paths, bytes(payload)), Err("write frame: Broken pipe (os error 32)"));
  // The child closed its input but did not exit, so a failed write alone does not remove it from
  // the slot.
  EXPECT_TRUE(m.status().running);
  m.kill();
}

TEST_F(SidecarManagerTest, the_registry_kills_every_listed_child) {
  tree.asr_models("reply=echo");
  tree.ocr_models("reply=echo");
  auto ocr = std::make_shared<OcrManager>();
  auto asr = std::make_shared<AsrManager>();
  ASSERT_TRUE(ocr->start(paths));
  ASSERT_TRUE(asr->start(paths));
  // The pids are taken now because status() no longer gives them after the kill.
  auto p1 = *ocr->status().pid, p2 = *asr->status().pid;
  SidecarRegistry reg({ocr, asr});
  try {
    // Poisons the list lock of the registry, not the managers' own locks, so their status still
    // answers normally below.
    auto g = reg.list_for_tests().lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  reg.kill_all();  // poisoned: nothing is killed
  EXPECT_TRUE(ocr->status().running);
  EXPECT_TRUE(asr->status().running);
  reg.list_for_tests().clear_poison();
  reg.kill_all();
  EXPECT_FALSE(ocr->status().running);
  EXPECT_FALSE(asr->status().running);
  EXPECT_TRUE(eventually([&] { return !process_alive(p1) && !process_alive(p2); }));
}

using Clock = std::chrono::steady_clock;

TEST_F(SidecarManagerTest, a_child_that_never_answers_fails_the_request_at_its_deadline_and_is_terminated) {
  tree.ocr_models("reply=never");
  // Keeps the normal start-up wait and shortens the reply deadline to 1 s, so only the exchange
  // can time out.
  OcrManager m(kStartupWait, std::chrono::milliseconds(1000));
  ASSERT_TRUE(m.start(paths));
  auto pid = *m.status().pid;
  auto t0 = Clock::now();
  EXPECT_EQ(m.request(paths, bytes("img")), Err("ocr-server 响应超时 (1s)"));
  // The clock starts before the request, so an elapsed time under one second would mean that the
  // manager gave up early.
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(1000));
  // After a missed deadline a late reply could be mistaken for the answer to the next request, so
  // the child is ended instead of kept.
  EXPECT_FALSE(m.status().running);
  EXPECT_TRUE(eventually([&] { return !process_alive(pid); }));
  // The next request starts a fresh child.
  tree.ocr_models("reply=echo");
  EXPECT_EQ(m.request(paths, bytes("img")), std::string("received 3 bytes"));
  m.kill();
}

TEST_F(SidecarManagerTest, status_and_kill_answer_at_once_while_an_exchange_hangs) {
  StderrCapture err;
  tree.asr_models("reply=never");
  AsrManager m;  // the real two-minute deadline
  ASSERT_TRUE(m.start(paths));
  auto pid = *m.status().pid;
  // Written by the caller thread and read only after join(), which makes the plain optional safe
  // to share.
  std::optional<Result<std::string>> got;
  std::thread caller([&] { got = m.request(paths, bytes("audio")); });
  // The request holds the lock while it waits; status and kill must not queue behind it.
  ASSERT_TRUE(eventually([&] { return err.text().find("Ready") != std::string::npos; }));
  // The Ready line belongs to the earlier start and says nothing about the request, so this pause
  // gives the caller thread time to take the lock and begin waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Anything queued behind the exchange would wait out its two minutes; the bounds are far from
  // that and far above what a loaded machine needs.
  auto t0 = Clock::now();
  EXPECT_EQ(m.status().pid, pid);
  m.kill();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(60));
  // The status changes as soon as kill() returns, even though the caller may still be inside its
  // exchange.
  EXPECT_FALSE(m.status().running);
  caller.join();  // the killed child closes its output, which ends the exchange
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(90));
  ASSERT_TRUE(got);
  // The error is an end of input, not the time-out text, which shows that the kill ended the
  // exchange and not the deadline.
  EXPECT_EQ(*got, Err("read response header: failed to fill whole buffer"));
  EXPECT_TRUE(eventually([&] { return !process_alive(pid); }));
  // A killed child is gone from the slot: the next start makes a new one without a restart line.
  tree.asr_models("reply=echo");
  EXPECT_EQ(m.request(paths, bytes("x")), std::string("received 1 bytes"));
  // A child removed by kill() is not reported as an unexpected exit, unlike one that exits by
  // itself.
  EXPECT_EQ(err.text().find("Process exited"), std::string::npos);
  m.kill();
}

TEST_F(SidecarManagerTest, a_kill_during_the_start_fails_that_start) {
  // Holds back the start-up frame for 3 s, which leaves time to kill the child while start() still
  // waits for it.
  tree.ocr_models("startup_delay_ms=3000");
  OcrManager m;
  std::optional<Result<void>> got;
  std::thread starter([&] { got = m.start(paths); });
  // The child is published at its spawn, so status() shows it as running before start() has
  // returned and kill() can already reach it.
  ASSERT_TRUE(eventually([&] { return m.status().running; }));
  m.kill();
  starter.join();
  // The same error as for a child that exits by itself before its frame: the start sees its output
  // close and does not wait out the 30 s.
  EXPECT_EQ(*got, Err("ocr-server 启动失败: sidecar 进程异常退出"));
  EXPECT_FALSE(m.status().running);
}

TEST_F(SidecarManagerTest, a_request_over_the_sidecar_limit_is_refused_and_the_stream_stays_in_step) {
  tree.ocr_models("reply=echo");
  OcrManager m;
  // One byte over the limit: 67108864 + 1 = 67108865, the size named in the error.
  std::string big(frame::kRequestMax + 1, 'x');
  EXPECT_EQ(m.request(paths, bytes(big)), Err("ocr-server failed: request too large: 67108865 bytes (limit 67108864)"));
  // A normal answer shows that nothing of the refused request was left in the stream to be read as
  // a header.
  EXPECT_EQ(m.request(paths, bytes("img")), std::string("received 3 bytes"));
  m.kill();
}

// The shipped executables, with model files that are not models.
class ShippedSidecarTest : public SidecarManagerTest {
 protected:
  // The base class is built first, so tree already exists here. Only the program directory differs
  // from paths.
  SpeechPaths shipped = tree.paths(VELQ_SHIPPED_SIDECAR_DIR);
};

TEST_F(ShippedSidecarTest, model_files_that_are_not_models_fail_the_start_and_change_nothing) {
  struct Case {
    const char* file;
    std::string content;
    const char* what;
    const char* why;
  };
  const std::string onnx = TempTree::onnx_model();
  const char* model = "not an ONNX model";
  // The reasons follow the protobuf tag, which is the field number times 8 plus the wire type. A
  // planted script starts with F, which is 70 = 8 * 8 + 6, hence wire type 6 in field 8. Dropping
  // the last byte of the good model leaves its final field, also number 8, one byte short of its
  // declared length.
  const Case cases[] = {
      {"pp-ocrv6_medium_det.onnx", "FAKE\nreply=echo\n", model, "wire type 6 in field 8"},  // a planted script
      {"pp-ocrv6_medium_det.onnx", "", model, "empty file"},
      {"pp-ocrv6_medium_rec.onnx", onnx.substr(0, onnx.size() - 1), model, "field 8 runs past the end of the file"},
      {"pp-ocrv6_medium_rec.onnx", std::string("\x08\x08", 2), model, "no graph"},
      {"pp-ocrv6_medium_rec.onnx", std::string("\x0b\x00", 2), model, "wire type 3 in field 1"},
      {"ppocrv6_dict.txt", std::string("\xff\xfe\x00\x01", 4), "not a text file", "not UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A new capture for each case keeps a line logged by an earlier case from satisfying this one.
    StderrCapture err;
    // Restores well-formed models in every round, so the file written next is the only bad one.
    tree.ocr_models("");
    fs::path file = tree.ocr_dir() / c.file;
    TempTree::write(file, c.content);
    OcrManager m;
    // The caller gets just the general start failure, because the child exits before its start-up
    // frame. The exact reason reaches the log through the child's stderr, which is checked below.
    EXPECT_EQ(m.start(shipped), Err("ocr-server 启动失败: sidecar 进程异常退出"));
    EXPECT_FALSE(m.status().running);
    EXPECT_TRUE(err.wait_for(fmt::format("[ocr-server] {}: {} ({})\n", c.what, file.string(), c.why))) << err.text();
    EXPECT_EQ(fakes::read_file(file), c.content);  // left as it was
  }
  // A planted script in the speech model is refused the same way.
  StderrCapture err;
  tree.asr_models("reply=echo");
  AsrManager asr;
  EXPECT_EQ(asr.start(shipped), Err("asr-server 启动失败: sidecar 进程异常退出"));
  EXPECT_TRUE(err.wait_for("[asr-server] not an ONNX model: " + (tree.asr_dir() / "model.int8.onnx").string()))
      << err.text();
}

TEST_F(ShippedSidecarTest, a_length_prefix_over_the_limit_is_answered_with_an_error_not_an_allocation) {
  tree.ocr_models("");
  const fs::path dir = tree.ocr_dir();
  // Spawns the child directly, since the test has to send a bare header that request() would never
  // produce.
  auto child = ChildProcess::spawn(fs::path(VELQ_SHIPPED_SIDECAR_DIR) / "ocr-server",
                                   {"--det-model", (dir / "pp-ocrv6_medium_det.onnx").string(), "--rec-model",
                                    (dir / "pp-ocrv6_medium_rec.onnx").string(), "--dict-path",
                                    (dir / "ppocrv6_dict.txt").string()});
  ASSERT_TRUE(child) << child.error();
  // The start-up frame comes first on the same stream; left unread, its length would be taken for
  // that of the reply.
  ASSERT_TRUE(frame::read_startup(child->stdout_pipe.get()));
  // Sends the four header bytes and no body. The child must answer from the length alone, since
  // waiting for the body would leave both sides blocked.
  ASSERT_TRUE(frame::write_all(child->stdin_pipe.get(), frame::encode_length(0xFFFFFFFFu)));
  auto len = frame::read_length(child->stdout_pipe.get());
  ASSERT_TRUE(len) << len.error();
  std::string body(*len, '\0');
  ASSERT_TRUE(frame::read_exact(child->stdout_pipe.get(),
                                std::span(reinterpret_cast<std::uint8_t*>(body.data()), body.size())));
  EXPECT_EQ(frame::reply_text("ocr-server", json::parse(body).value()),
            Err("ocr-server failed: request too large: 4294967295 bytes (limit 67108864)"));
  // The announced body never comes: the end of input ends the sidecar with a failure, not a crash.
  child->stdin_pipe.reset();
  // try_wait() has two layers: the outer one tells whether the query worked, the inner one stays
  // empty while the child runs. Both must hold before the loop ends.
  ASSERT_TRUE(eventually([&] {
    auto state = child->try_wait();
    return state && *state;
  }));
  // Asks again after the exit was already seen, so this also relies on try_wait() keeping the
  // status after the child is reaped.
  EXPECT_EQ(child->try_wait().value(), std::optional<std::string>("exit status: 1"));
}

}  // namespace
}  // namespace velq
