// The test build of a recognition sidecar: speaks the frame protocol like asr-server and
// ocr-server and takes their arguments, but its first model file is a script, not a model.
// Built for tests only, beside the other test programs; never shipped.
//
// Script: the line "FAKE", then key=value lines:
//   startup=ok|exit|silent|bad-json|zero|huge   startup_delay_ms=N   exit_code=N
//   reply=echo|error|garbage|zero|no-text|no-error|ok-string|huge|fds|args|close-input|never
//   die_after=N   stderr=<line>   (repeatable; written to standard error before the start-up frame)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/ranges.h>

#include "server_common.hpp"
#include "speech/sidecar/frame.hpp"

using namespace velq;

namespace {

struct Script {
  std::string startup = "ok";
  int startup_delay_ms = 0;
  int exit_code = 1;
  std::string reply = "echo";
  int die_after = -1;
  std::vector<std::string> stderr_lines;
};

std::optional<Script> read_script(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != "FAKE") return std::nullopt;
  Script s;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "startup")
      s.startup = value;
    else if (key == "startup_delay_ms")
      s.startup_delay_ms = std::atoi(value.c_str());
    else if (key == "exit_code")
      s.exit_code = std::atoi(value.c_str());
    else if (key == "reply")
      s.reply = value;
    else if (key == "die_after")
      s.die_after = std::atoi(value.c_str());
    else if (key == "stderr")
      s.stderr_lines.push_back(value);
  }
  return s;
}

// The descriptors open in this process, ascending, blank-separated.
std::string open_fds() {
  std::vector<int> fds;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return "?";
  int self = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != self) fds.push_back(fd);
  }
  ::closedir(d);
  std::sort(fds.begin(), fds.end());
  return fmt::format("{}", fmt::join(fds, " "));
}

void write_reply(const std::string& mode, std::size_t n, const std::vector<std::string>& args) {
  std::string echo = fmt::format("received {} bytes", n);
  if (mode == "args")
    (void)frame::write_json(1, frame::reply_ok(fmt::format("{}", fmt::join(args, " "))));
  else if (mode == "fds")
    (void)frame::write_json(1, frame::reply_ok(open_fds()));
  else if (mode == "echo")
    (void)frame::write_json(1, frame::reply_ok(echo));
  else if (mode == "error")
    (void)frame::write_json(1, frame::reply_error("scripted failure"));
  else if (mode == "garbage")
    (void)frame::write_frame(1, std::string_view("not json {"));
  else if (mode == "zero")
    (void)frame::write_frame(1, std::string_view());
  else if (mode == "no-text")
    (void)frame::write_json(1, OJson{{"ok", true}});
  else if (mode == "no-error")
    (void)frame::write_json(1, OJson{{"ok", false}});
  else if (mode == "ok-string")
    (void)frame::write_json(1, OJson{{"ok", "true"}, {"text", echo}});
  else if (mode == "huge") {
    auto head = frame::encode_length(frame::kReplyMax + 1);
    (void)frame::write_all(1, head);
  }
}

int run(const Script& s, const std::vector<std::string>& args) {
  for (const auto& l : s.stderr_lines) {
    std::string line = l + "\n";
    (void)frame::write_all(2, frame::as_bytes(line));
  }
  if (s.startup_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.startup_delay_ms));
  if (s.startup == "exit") return s.exit_code;
  if (s.startup == "silent") {
    // Never announce; end with the input.
    char buf[4096];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    return 0;
  }
  if (s.startup == "bad-json")
    (void)frame::write_frame(1, std::string_view("ready?"));
  else if (s.startup == "zero")
    (void)frame::write_frame(1, std::string_view());
  else if (s.startup == "huge") {
    // A valid value followed by padding past the start-up limit.
    std::string body = R"({"ready":true,"scripted":"huge"})";
    body.append(frame::kStartupMax + 4000, ' ');
    (void)frame::write_frame(1, body);
  } else {
    (void)frame::write_json(1, OJson{{"ready", true}, {"scripted", true}});
  }
  if (s.reply == "close-input") {
    // Alive but deaf: requests meet a closed pipe.
    ::close(0);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  int answered = 0;
  for (;;) {
    auto req = sidecar::next_request(0, 1);
    if (!req || !*req) return 0;
    if (s.die_after >= 0 && answered >= s.die_after) return s.exit_code;
    if (s.reply == "never") {
      // Takes the request and never answers.
      for (;;) ::pause();
    }
    write_reply(s.reply, (*req)->size(), args);
    ++answered;
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef VELQ_SCRIPTED_OCR
  auto args = sidecar::parse_args(argc, argv, {"det-model", "rec-model", "dict-path"});
  const char* script_key = "det-model";
#else
  auto args = sidecar::parse_args(argc, argv, {"model", "tokens", "language", "provider"});
  const char* script_key = "model";
#endif
  if (!args) {
    std::fprintf(stderr, "%s\n", args.error().c_str());
    return 2;
  }
  auto script = read_script(args->at(script_key));
  if (!script) {
    std::fprintf(stderr, "not a script: %s\n", args->at(script_key).c_str());
    return 2;
  }
  return run(*script, std::vector<std::string>(argv + 1, argv + argc));
}
