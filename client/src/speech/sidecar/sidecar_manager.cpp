/*
 * Keeps up to one sidecar process per core and exchanges framed requests with it, starting or
 * restarting the child when a request needs one. The slot lock is held through a whole start or
 * exchange. A second, briefly held lock guards a watch entry with its own copy of the child's
 * pidfd, so status and kill need not wait for a slow request. A child in the slot without a
 * matching watch entry counts as killed, and whoever next holds the slot lets it go. Detached
 * threads read the start-up frame and copy the child's error output.
 */
#include "speech/sidecar/sidecar_manager.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/unicode.hpp"
#include "speech/sidecar/frame.hpp"

namespace velq {

namespace {

// One write per line so lines of concurrent writers never interleave.
void log_line(const std::string& line) {
  std::string_view rest = line;
  // A short write continues with the remainder; a failing one drops the rest of the line, since
  // there is nowhere left to report it.
  while (!rest.empty()) {
    ssize_t n = ::write(2, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

template <class... A>
void logf(fmt::format_string<A...> f, A&&... a) {
  log_line(fmt::format(f, std::forward<A>(a)...));
}

std::vector<std::string> asr_args(const fs::path& dir) {
  return {"--model",    (dir / "model.int8.onnx").string(),
          "--tokens",   (dir / "tokens.txt").string(),
          "--language", "zh",
          "--provider", "directml"};
}

std::vector<std::string> ocr_args(const fs::path& dir) {
  return {"--det-model", (dir / "pp-ocrv6_medium_det.onnx").string(),
          "--rec-model", (dir / "pp-ocrv6_medium_rec.onnx").string(),
          "--dict-path", (dir / "ppocrv6_dict.txt").string()};
}

Result<fs::path> asr_check(const SpeechPaths& p) { return check_models(asr_models(), p); }
Result<fs::path> ocr_check(const SpeechPaths& p) { return check_models(ocr_models(), p); }

// Copies the child's standard error line by line, prefixed with the sidecar's name.
void run_error_logger(std::string name, UniqueFd fd) {
  // Carries an unfinished line from one read to the next.
  std::string pending;
  char buf[8192];
  auto flush_line = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines and lines that are not valid UTF-8 are skipped.
    if (line.empty() || !unicode::valid_utf8(line)) return;
    logf("[{}] {}\n", name, line);
  };
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // Reading "a\nb\nc" logs a and b and keeps c for the next read.
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      flush_line(std::string_view(pending).substr(start, nl - start));
    pending.erase(0, start);
  }
  // The last line may end with the stream instead of a newline.
  flush_line(pending);
}

// One-shot hand-over of the start-up frame and the stdout pipe from the reader thread.
struct StartupChannel {
  // Guards the fields below. Both threads share ownership of the channel, because a reader can
  // still be blocked after the start has given up.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;           // the reader sent, or ended without sending
  bool receiver_gone = false;  // the start gave up waiting
  std::optional<frame::StartupFrame> frame;
  // Set together with the frame, so the start gets the output pipe back only after a complete
  // start-up message.
  UniqueFd pipe;
};

void run_startup_reader(const std::shared_ptr<StartupChannel>& ch, UniqueFd out) {
  // This read can block for long, so it runs before the lock is taken; the waiting start must be
  // able to time out meanwhile.
  auto got = frame::read_startup(out.get());
  std::lock_guard lk(ch->m);
  // If the start has given up, the pipe stays in the local parameter and closes when this function
  // returns.
  if (got && !ch->receiver_gone) {
    ch->frame = std::move(*got);
    ch->pipe = std::move(out);
  }
  // Set on failure too, otherwise the start would sit out its full timeout for a child that has
  // already died.
  ch->done = true;
  ch->cv.notify_all();
}

// The current flags are read first so that only O_NONBLOCK is added.
void set_nonblocking(int fd) { (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void terminate_and_wait(ChildProcess& c) {
  c.terminate();
  c.wait();
}

}  // namespace

// Built on first use and kept until the program exits, so references to it stay valid for the
// cores.
const SidecarKind& AsrConfig::kind() {
  static const SidecarKind k{"asr-server", "asr-server", "asr-server.exe",
                             asr_check,    asr_args,     std::chrono::seconds(120)};
  return k;
}

const SidecarKind& OcrConfig::kind() {
  static const SidecarKind k{"ocr-server", "ocr-server", "ocr-server.exe",
                             ocr_check,    ocr_args,     std::chrono::seconds(60)};
  return k;
}

// Writing to a pipe whose child has died would end the whole program by default; with the signal
// ignored, the write fails with EPIPE and becomes an ordinary error.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

SidecarCore::SidecarCore(const SidecarKind& kind, std::chrono::milliseconds startup_wait,
                         std::chrono::milliseconds reply_wait)
    : kind_(kind), startup_wait_(startup_wait), reply_wait_(reply_wait) {
  ignore_sigpipe();
}

SidecarCore::~SidecarCore() = default;

void SidecarCore::watch(const ChildProcess& c) {
  std::lock_guard lk(watch_mutex_);
  // The duplicate descriptor remains usable after the child's record is moved or destroyed.
  watch_.emplace(Watch{c.pid(), UniqueFd(::fcntl(c.pidfd(), F_DUPFD_CLOEXEC, 0))});
}

void SidecarCore::unwatch(const ChildProcess& c) {
  std::lock_guard lk(watch_mutex_);
  // Comparing the pid keeps a late call for an old child from removing the entry of its successor.
  if (watch_ && watch_->pid == c.pid()) watch_.reset();
}

bool SidecarCore::watched(const ChildProcess& c) {
  std::lock_guard lk(watch_mutex_);
  return watch_ && watch_->pid == c.pid();
}

// Leaves a running child in the slot or reports why there is none. The download flag and the model
// files are checked before the slot is locked, so these refusals do not wait for an exchange in
// progress.
Result<void> SidecarCore::start(const SpeechPaths& paths) {
  if (downloading_.load()) return Errf("{} 模型正在下载中，请稍后再试", kind_.name);
  fs::path model_dir = TRY(kind_.model_check(paths));
  auto g = TRY(slot_.lock_checked());
  std::optional<ChildProcess>& slot = *g;
  if (slot && !watched(*slot)) slot.reset();  // killed: the slot counts as empty
  if (slot) {
    // An entry in the slot does not prove a live process. A failed check or an exit clears it and
    // falls through to a fresh start, while a running child is reused.
    auto state = slot->try_wait();
    if (!state) {
      logf("[{}] Check failed: {}\n", kind_.name, state.error());
      unwatch(*slot);
      slot.reset();
    } else if (!*state) {
      return {};
    } else {
      logf("[{}] Process exited with {}, restarting...\n", kind_.name, **state);
      unwatch(*slot);
      slot.reset();
    }
  }
  return start_locked(slot, model_dir, paths);
}

Result<void> SidecarCore::start_locked(std::optional<ChildProcess>& slot, const fs::path& model_dir,
                                       const SpeechPaths& paths) {
  auto not_found = [&] { return Errf("{} sidecar binary not found. Build the sidecar first.", kind_.exe_label); };
  // The callback itself may be unset; that ends in the same "not found" error as a failing one.
  auto program_dir = paths.program_dir ? paths.program_dir() : Result<fs::path>(Err("no program path"));
  if (!program_dir) return not_found();
  fs::path exe = *program_dir / kind_.exe_file;
  struct stat st;
  // This tests existence alone. A file that cannot be executed fails at the spawn below with its
  // own text.
  if (::stat(exe.c_str(), &st) != 0) return not_found();

  auto spawned = ChildProcess::spawn(exe, kind_.start_args(model_dir));
  if (!spawned) return Errf("Failed to spawn {}: {}", kind_.name, spawned.error());
  ChildProcess child = std::move(*spawned);
  watch(child);  // from here on kill() reaches the child, even while this start waits
  // Exchanges wait with poll and a deadline, so their pipe ends never block (the start-up reader
  // gets the output before that). A larger input pipe takes a typical request in one write.
  if (child.stdin_pipe) {
    set_nonblocking(child.stdin_pipe.get());
    (void)::fcntl(child.stdin_pipe.get(), F_SETPIPE_SZ, 1 << 20);
  }
  // Shared exit for every failure after the spawn. The watch goes first so that status stops
  // reporting the child, then the child is killed and reaped.
  auto fail = [&](std::string text) -> Result<void> {
    unwatch(child);
    terminate_and_wait(child);
    return Err(std::move(text));
  };

  // The error pipe needs a constant reader, since a child that fills it would block in its own
  // logging.
  if (child.stderr_pipe) std::thread(run_error_logger, std::string(kind_.name), std::move(child.stderr_pipe)).detach();
  if (!child.stdout_pipe) return fail("stdout not available");

  auto ch = std::make_shared<StartupChannel>();
  // The start-up read has no deadline of its own, so it runs in a thread and the start limits its
  // wait through the condition variable.
  std::thread(run_startup_reader, ch, std::move(child.stdout_pipe)).detach();

  std::optional<frame::StartupFrame> got;
  bool arrived;
  {
    std::unique_lock lk(ch->m);
    // The predicate covers a reader that finished before the wait began as well as spurious
    // wake-ups.
    arrived = ch->cv.wait_for(lk, startup_wait_, [&] { return ch->done; });
    // Set under the same lock the reader takes to deliver, so the frame is either taken here or
    // dropped by the reader, never left half handed over.
    ch->receiver_gone = !arrived;
    if (arrived && ch->frame) {
      got = std::move(ch->frame);
      child.stdout_pipe = std::move(ch->pipe);
    }
  }
  // Whole seconds by integer division: 1500 ms is shown as 1.
  if (!arrived) return fail(fmt::format("{} 启动超时 ({}s)", kind_.name, startup_wait_.count() / 1000));
  // The reader finished without a frame, which means the output ended or failed before a full
  // start-up message.
  if (!got) return fail(fmt::format("{} 启动失败: sidecar 进程异常退出", kind_.name));
  auto startup = json::parse(frame::as_text(got->body));
  if (!startup) {
    child.stdout_pipe.reset();
    return fail(fmt::format("startup JSON: {}", startup.error()));
  }
  // Killed while it started: the start fails as for a child that died.
  if (!watched(child)) return fail(fmt::format("{} 启动失败: sidecar 进程异常退出", kind_.name));
  // Done only now because the start-up read has no deadline and would take EAGAIN for an error.
  set_nonblocking(child.stdout_pipe.get());
  logf("[{}] Ready: {}\n", kind_.name, json::dump(*startup));
  // The slot is filled as the last step, so a failed start leaves it empty.
  slot.emplace(std::move(child));
  return {};
}

// Sends one payload and returns the recognised text. The size checks come before the start, so a
// refused request never launches a process.
Result<std::string> SidecarCore::request(const SpeechPaths& paths, std::span<const std::uint8_t> payload) {
  if (payload.empty()) return Err("请求数据为空，已拒绝发送（0 长度帧是 sidecar 的关闭信号）");
  if (payload.size() > 0xFFFFFFFFull) return Errf("请求数据过大: {} 字节", payload.size());
  TRY(start(paths));

  // The start released this lock on return, so a kill or another request may have come in between;
  // the exchange therefore checks the slot again.
  auto g = TRY(slot_.lock_checked());
  auto r = exchange_locked(*g, payload);
  if (*g && !watched(**g)) g->reset();  // killed during the exchange: let the record go now
  return r;
}

Result<std::string> SidecarCore::exchange_locked(std::optional<ChildProcess>& slot,
                                                 std::span<const std::uint8_t> payload) {
  if (!slot || !watched(*slot)) return Errf("{} process not running", kind_.name);
  // A single deadline covers the write, the header and the body together, not each step
  // separately.
  const auto deadline = std::chrono::steady_clock::now() + reply_wait_;
  // A child that misses the deadline is out of step and maybe stuck: retire it.
  auto retire = [&] {
    slot->terminate();
    unwatch(*slot);
    slot.reset();
  };
  // Besides testing the error, this retires the child on a timeout. Other errors leave the child
  // in the slot, and the next start finds out whether it is still running.
  auto timed_out = [&](const std::string& error) {
    if (error != frame::kTimedOut) return false;
    retire();
    return true;
  };
  const auto late = [&] { return Errf("{} 响应超时 ({}s)", kind_.name, reply_wait_.count() / 1000); };

  if (!slot->stdin_pipe) return Err("stdin not available");
  if (auto w = frame::write_frame(slot->stdin_pipe.get(), payload, deadline); !w) {
    if (timed_out(w.error())) return late();
    return Errf("write frame: {}", w.error());
  }
  if (!slot->stdout_pipe) return Err("stdout not available");
  std::array<std::uint8_t, 4> head{};
  if (auto r = frame::read_exact(slot->stdout_pipe.get(), head, deadline); !r) {
    if (timed_out(r.error())) return late();
    return Errf("read response header: {}", r.error());
  }
  const std::uint32_t len = frame::decode_length(head);
  // An empty reply frame counts as an empty result and is not parsed as JSON.
  if (len == 0) return std::string();
  if (len > frame::kReplyMax) {
    // The body stays unread, so this child's stream is out of step: retire it.
    retire();
    return Errf("read response body: reply too large ({} bytes, limit {})", len, frame::kReplyMax);
  }
  // Allocated only after the limit check, so a bad header cannot ask for up to 4 GiB.
  std::string body(len, '\0');
  auto r = frame::read_exact(slot->stdout_pipe.get(),
                             std::span(reinterpret_cast<std::uint8_t*>(body.data()), body.size()), deadline);
  if (!r) {
    if (timed_out(r.error())) return late();
    return Errf("read response body: {}", r.error());
  }
  auto reply = json::parse(body);
  if (!reply) return Errf("response JSON: {}", reply.error());
  return frame::reply_text(kind_.name, *reply);
}

// Does not lock the slot, so it answers even during a long start, and a child that is still
// starting already counts as running.
SidecarStatus SidecarCore::status() {
  SidecarStatus s{.running = false, .pid = std::nullopt, .downloading = downloading_.load()};
  if (slot_.is_poisoned()) return s;
  std::lock_guard lk(watch_mutex_);
  if (!watch_) return s;
  auto state = ChildProcess::state_of(watch_->pidfd.get());
  // Both a failed look and an ended child read as not running. The entry is left in place for the
  // next start to clear.
  if (state && !*state) {
    s.running = true;
    s.pid = static_cast<std::uint32_t>(watch_->pid);
  }
  return s;
}

void SidecarCore::kill() {
  if (slot_.is_poisoned()) return;
  // Remembered so that the clean-up below drops this child's record and not that of a newer one
  // started in between.
  pid_t killed = -1;
  {
    std::lock_guard lk(watch_mutex_);
    if (!watch_) return;
    // The signal is sent under the watch lock, so the descriptor cannot be closed meanwhile.
    // Removing the entry afterwards is what marks the child as killed for a start or an exchange
    // in progress.
    ChildProcess::kill_by(watch_->pidfd.get());
    killed = watch_->pid;
    watch_.reset();
  }
  // Let the record go when nobody holds the slot; a start or an exchange in progress meets the
  // ended child and lets it go itself.
  if (auto g = slot_.try_lock(); g && !g->poisoned() && **g && (**g)->pid() == killed) (*g)->reset();
}

SidecarRegistry::SidecarRegistry(std::vector<std::shared_ptr<SidecarControl>> managers)
    : managers_(std::move(managers)) {}

void SidecarRegistry::kill_all() {
  auto g = managers_.lock();
  if (g.poisoned()) return;
  // Each call sends its signal and returns without waiting for the process to end, so one stuck
  // sidecar does not delay the others.
  for (auto& m : *g) m->kill();
}

}  // namespace velq
