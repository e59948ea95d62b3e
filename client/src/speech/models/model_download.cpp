/*
 * Downloads the missing files of a model set one after another and reports progress on the hub.
 * download_models claims the downloading flag, stops the sidecar, works out what is missing and
 * runs each file through Run::one_file, which connects the fetcher's callbacks to a PartFile. A
 * file that fails its last attempt ends the run with that error. Files finished before it stay in
 * place, so a later run needn't fetch them again.
 */
#include "speech/models/model_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "net/http.hpp"
#include "speech/sidecar/frame.hpp"

namespace velq {

std::string_view http_reason_phrase(int status) {
  std::string_view r = net::reason_phrase(status);
  return r.empty() ? std::string_view("<unknown status code>") : r;
}

namespace {

// The write result is dropped, so a closed stderr can't fail a download.
void log_line(const std::string& line) { (void)frame::write_all(2, frame::as_bytes(line)); }

// Clears the downloading flag on every way out.
struct DownloadFlag {
  SidecarCore& state;
  ~DownloadFlag() { state.end_download(); }
};

// Owns the unfinished file and its descriptor. Unless commit() succeeds, destruction closes and
// deletes it, whichever way the attempt ended.
class PartFile {
 public:
  ~PartFile() { discard(); }
  Result<void> create(const fs::path& p) {
    path_ = p;
    // O_TRUNC empties a part file left behind by a process that died before it could clean up.
    fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return Err(frame::os_error_text(errno));
    return {};
  }
  bool open() const { return fd_ >= 0; }
  Result<void> write(std::span<const std::uint8_t> b) { return frame::write_all(fd_, b); }
  // Closes and moves the finished file to its final name.
  Result<void> commit(const fs::path& dest) {
    // fd_ is given up before the close: after a failed close, discard() must not close the same
    // number again, as it may belong to another file by then.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return Err(frame::os_error_text(errno));
    // Both names are in one folder, so the rename replaces dest in one step. On failure path_
    // stays set and discard() removes the part file.
    if (::rename(path_.c_str(), dest.c_str()) != 0) return Err(frame::os_error_text(errno));
    path_.clear();
    return {};
  }
  void discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// Holds references only, so it must not outlive the client and the other objects download_models
// passes in.
struct Run {
  const ModelSet& set;
  AppHub& hub;
  ModelFetcher& client;
  const std::string& origin;

  // i counts from 0 and goes out unchanged as current, while the message texts show i + 1: the
  // first of three files has current 0 and "1/3". pct is empty until the first chunk arrives.
  void progress(std::string_view file, std::size_t i, std::size_t n, std::optional<double> pct, std::string message) {
    hub.emit(ev::ModelDownloadProgress{.name = std::string(set.kind),
                                       .status = "downloading",
                                       .file = std::string(file),
                                       .current = i,
                                       .total = n,
                                       .percentage = pct,
                                       .message = std::move(message)});
  }

  // Makes one attempt. Each call has its own PartFile, so a retry starts again from the first
  // byte.
  Result<void> one_file(const ModelFile& f, const fs::path& dest, std::size_t i, std::size_t n) {
    progress(f.file, i, n, std::nullopt, fmt::format("正在下载 {} ({}/{})...", f.file, i + 1, n));
    PartFile part;
    std::uint64_t expected = 0, received = 0;
    ModelFetcher::Handlers h{
        .on_head = [&](int status, std::optional<std::uint64_t> length) -> Result<void> {
          // Tested before the file is created, so the body of an error response is never written
          // to disk.
          if (status < 200 || status > 299)
            return Errf("下载失败 {}: HTTP {} {}", f.file, status, http_reason_phrase(status));
          if (auto c = part.create(fs::path(dest.string() + ".part")); !c)
            return Errf("创建文件失败 {}: {}", f.file, c.error());
          // 0 stands for an unknown length; the percentage then stays at 0 and the division is
          // skipped. With a known length, 262144 of 1048576 bytes gives 25.
          expected = length.value_or(0);
          return {};
        },
        .on_chunk = [&](std::span<const std::uint8_t> chunk) -> Result<void> {
          if (auto w = part.write(chunk); !w) return Errf("写入文件失败 {}: {}", f.file, w.error());
          received += chunk.size();
          double pct = expected > 0 ? static_cast<double>(received) * 100.0 / static_cast<double>(expected) : 0.0;
          progress(f.file, i, n, pct, fmt::format("{} ({}/{}) — {}%", f.file, i + 1, n, std::llround(pct)));
          return {};
        },
    };
    auto got = client.get(model_url(f, origin), h);
    if (!got) {
      switch (got.error().phase) {
        case ModelFetcher::Phase::transport: return Errf("下载失败 {}: {}", f.file, got.error().text);
        case ModelFetcher::Phase::body: return Errf("下载数据失败 {}: {}", f.file, got.error().text);
        // The callbacks above have already put the file name and reason into this text.
        case ModelFetcher::Phase::handler: return Err(got.error().text);
      }
    }
    // Guards commit(), which needs an open descriptor: without a head callback no file was
    // created.
    if (!part.open()) return Errf("下载失败 {}: no response", f.file);
    if (auto c = part.commit(dest); !c) return Errf("写入文件失败 {}: {}", f.file, c.error());
    return {};
  }
};

void completed(AppHub& hub, const ModelSet& set, const char* message) {
  hub.emit(ev::ModelDownloadProgress{.name = std::string(set.kind), .status = "completed", .message = message});
}

}  // namespace

Result<void> download_models(const ModelSet& set, SidecarCore& state, AppHub& hub, const SpeechPaths& app,
                             const ModelDownloadDeps& deps) {
  // Returns before the flag guard exists, so a refused second call doesn't clear the flag of the
  // run in progress.
  if (!state.try_begin_download()) return Errf("{} 模型正在下载中，请稍后再试", set.sidecar);
  DownloadFlag flag{state};
  state.kill();
  // A complete resource folder also counts for sets that search it. Any error here just falls
  // through to the steps below, which report a failing app data folder themselves.
  if (check_models(set, app)) {
    completed(hub, set, "所有模型已就绪");
    return {};
  }
  fs::path app_data = TRY(app.app_data_dir());
  fs::path dir = app_data / set.folder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Errf("创建模型目录失败: {}", ec.message());
  auto missing = missing_files(set, dir);
  if (missing.empty()) {
    completed(hub, set, "所有模型已就绪");
    return {};
  }
  auto client = deps.make_fetcher();
  if (!client) return Errf("创建 HTTP 客户端失败: {}", client.error());
  Run run{set, hub, **client, deps.origin};
  for (std::size_t i = 0; i < missing.size(); ++i) {
    // The missing names come from this same set, so the search finds an entry and f is not null
    // afterwards.
    const ModelFile* f = nullptr;
    for (const auto& m : set.files)
      if (m.file == missing[i]) f = &m;
    Result<void> last;
    for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
      if (attempt > 1) {
        // The shift doubles the wait: attempt 2 gives 1 << 1 = 2 s, attempt 3 gives 1 << 2 = 4 s.
        auto wait = std::chrono::seconds(1 << (attempt - 1));
        log_line(fmt::format("[{}] 重试 {} ({}/{})，等待 {}s...\n", set.sidecar, f->file, attempt, kDownloadAttempts,
                             wait.count()));
        deps.sleep(wait);
      }
      last = run.one_file(*f, dir / f->file, i, missing.size());
      if (last) break;
    }
    if (!last) return last;
  }
  completed(hub, set, "所有模型下载完成");
  return {};
}

Result<void> download_asr_model(AppHub& hub, AsrManager& state, const SpeechPaths& app, const ModelDownloadDeps& deps) {
  return download_models(asr_models(), state, hub, app, deps);
}

Result<void> download_ocr_model(AppHub& hub, OcrManager& state, const SpeechPaths& app, const ModelDownloadDeps& deps) {
  return download_models(ocr_models(), state, hub, app, deps);
}

}  // namespace velq
