// SidecarManager<C>: owns one recognition sidecar child (asr-server or ocr-server) for the kind C.
// start() spawns the executable beside the program with the kind's model arguments and waits up to
// 30 s for its start-up frame; request() starts it when needed and exchanges one frame under the
// lock, within the kind's reply deadline (a child that misses it is terminated); status() and
// kill() never wait on that lock: they read the child's pid and state from a record of their own,
// so they answer at once even while an exchange hangs. SidecarRegistry lists the managers as
// SidecarControl so the exit path can stop every child.
//
//   auto ocr = std::make_shared<SidecarManager<OcrConfig>>();
//   std::string text = TRY(ocr->request(paths, jpeg_bytes));
//   SidecarRegistry reg({ocr, asr});
//   reg.kill_all();
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"
#include "speech/models/model_files.hpp"
#include "speech/sidecar/child_process.hpp"

namespace velq {

// Compile-time description of one sidecar kind.
struct SidecarKind {
  std::string_view name;       // in every message and log line: "asr-server"
  std::string_view exe_file;   // file beside the program's executable: "asr-server"
  std::string_view exe_label;  // the executable as texts name it: "asr-server.exe"
  Result<fs::path> (*model_check)(const SpeechPaths&);
  std::vector<std::string> (*start_args)(const fs::path& model_dir);
  std::chrono::milliseconds reply_wait;  // from sending a request to the end of its reply
};

struct AsrConfig {
  static const SidecarKind& kind();
};
struct OcrConfig {
  static const SidecarKind& kind();
};

struct SidecarStatus {
  bool running = false;
  std::optional<std::uint32_t> pid;
  bool downloading = false;
  bool operator==(const SidecarStatus&) const = default;
};
constexpr auto describe(const SidecarStatus*) {
  using record::field;
  using S = SidecarStatus;
  return record::fields<S>("SidecarStatus", field("running", &S::running), field("pid", &S::pid),
                           field("downloading", &S::downloading));
}

class SidecarControl {
 public:
  virtual ~SidecarControl() = default;
  virtual void kill() = 0;
};

inline constexpr std::chrono::milliseconds kStartupWait{30000};

class SidecarCore : public SidecarControl {
 public:
  SidecarCore(const SidecarKind& kind, std::chrono::milliseconds startup_wait, std::chrono::milliseconds reply_wait);
  ~SidecarCore() override;

  Result<void> start(const SpeechPaths& paths);
  Result<std::string> request(const SpeechPaths& paths, std::span<const std::uint8_t> payload);
  SidecarStatus status();
  void kill() override;

  // Download flag: set only by this kind's model download.
  bool try_begin_download() {
    bool expected = false;
    return downloading_.compare_exchange_strong(expected, true);
  }
  void end_download() { downloading_.store(false); }
  bool downloading() const { return downloading_.load(); }

  const SidecarKind& kind() const { return kind_; }
  // The slot lock itself, for tests that need a poisoned manager.
  Guarded<std::optional<ChildProcess>>& slot_for_tests() { return slot_; }

 private:
  Result<void> start_locked(std::optional<ChildProcess>& slot, const fs::path& model_dir, const SpeechPaths& paths);
  Result<std::string> exchange_locked(std::optional<ChildProcess>& slot, std::span<const std::uint8_t> payload);
  // The child status() and kill() see: published at spawn, withdrawn when the slot lets it go.
  void watch(const ChildProcess& c);
  void unwatch(const ChildProcess& c);
  bool watched(const ChildProcess& c);

  const SidecarKind& kind_;
  std::chrono::milliseconds startup_wait_, reply_wait_;
  // Held for a whole start and a whole exchange.
  Guarded<std::optional<ChildProcess>> slot_;
  // Held only for a moment; never while waiting on the child.
  struct Watch {
    pid_t pid = -1;
    UniqueFd pidfd;
  };
  std::mutex watch_mutex_;
  std::optional<Watch> watch_;
  std::atomic<bool> downloading_{false};
};

template <class C>
class SidecarManager : public SidecarCore {
 public:
  explicit SidecarManager(std::chrono::milliseconds startup_wait = kStartupWait,
                          std::chrono::milliseconds reply_wait = C::kind().reply_wait)
      : SidecarCore(C::kind(), startup_wait, reply_wait) {}
};

using AsrManager = SidecarManager<AsrConfig>;
using OcrManager = SidecarManager<OcrConfig>;

class SidecarRegistry {
 public:
  explicit SidecarRegistry(std::vector<std::shared_ptr<SidecarControl>> managers);
  // Kills every listed child without waiting; a poisoned registry kills nothing.
  void kill_all();
  // The list lock itself, for tests that need a poisoned registry.
  Guarded<std::vector<std::shared_ptr<SidecarControl>>>& list_for_tests() { return managers_; }

 private:
  Guarded<std::vector<std::shared_ptr<SidecarControl>>> managers_;
};

// Ignores SIGPIPE process-wide, so a write to a dead child fails instead of ending the program.
void ignore_sigpipe();

}  // namespace velq
