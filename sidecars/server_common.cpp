#include "server_common.hpp"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/ranges.h>
#include <algorithm>
#include <cstdlib>

#include "speech/sidecar/frame.hpp"

namespace velq::sidecar {

Result<std::map<std::string, std::string>> parse_args(int argc, char** argv, const std::vector<std::string>& keys) {
  std::map<std::string, std::string> out;
  for (int i = 1; i < argc; i += 2) {
    std::string key = argv[i];
    bool known = false;
    for (const auto& k : keys) known = known || key == "--" + k;
    if (!known) return Errf("unknown argument: {}", key);
    if (i + 1 >= argc) return Errf("missing value for {}", key);
    if (!out.emplace(key.substr(2), argv[i + 1]).second) return Errf("repeated argument: {}", key);
  }
  for (const auto& k : keys)
    if (!out.contains(k)) return Errf("missing argument: --{}", k);
  return out;
}

std::optional<Script> read_script(const std::string& model_file) {
  std::ifstream in(model_file, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != "FAKE") return std::nullopt;
  Script s;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "startup") s.startup = value;
    else if (key == "startup_delay_ms") s.startup_delay_ms = std::stoi(value);
    else if (key == "exit_code") s.exit_code = std::stoi(value);
    else if (key == "reply") s.reply = value;
    else if (key == "die_after") s.die_after = std::stoi(value);
    else if (key == "stderr") s.stderr_lines.push_back(value);
  }
  return s;
}

namespace {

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

void write_scripted_reply(const std::string& mode, std::size_t n, const std::vector<std::string>& args) {
  std::string echo = fmt::format("received {} bytes", n);
  if (mode == "args") (void)frame::write_json(1, frame::reply_ok(fmt::format("{}", fmt::join(args, " "))));
  else if (mode == "fds") (void)frame::write_json(1, frame::reply_ok(open_fds()));
  else if (mode == "echo") (void)frame::write_json(1, frame::reply_ok(echo));
  else if (mode == "error") (void)frame::write_json(1, frame::reply_error("scripted failure"));
  else if (mode == "garbage") (void)frame::write_frame(1, std::string_view("not json {"));
  else if (mode == "zero") (void)frame::write_frame(1, std::string_view());
  else if (mode == "no-text") (void)frame::write_json(1, OJson{{"ok", true}});
  else if (mode == "no-error") (void)frame::write_json(1, OJson{{"ok", false}});
  else if (mode == "ok-string") (void)frame::write_json(1, OJson{{"ok", "true"}, {"text", echo}});
  else if (mode == "huge") {
    auto head = frame::encode_length(frame::kReplyMax + 1);
    (void)frame::write_all(1, head);
  }
}

}  // namespace

int run_script(const Script& s, const std::vector<std::string>& args) {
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
  if (s.startup == "bad-json") (void)frame::write_frame(1, std::string_view("ready?"));
  else if (s.startup == "zero") (void)frame::write_frame(1, std::string_view());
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
    auto req = frame::read_request(0);
    if (!req || !*req) return 0;
    if (s.die_after >= 0 && answered >= s.die_after) return s.exit_code;
    write_scripted_reply(s.reply, (*req)->size(), args);
    ++answered;
  }
}

int serve(const OJson& startup, const Recognise& recognise) {
  if (!frame::write_json(1, startup)) return 1;
  for (;;) {
    auto req = frame::read_request(0);
    if (!req) {
      std::fprintf(stderr, "read request: %s\n", req.error().c_str());
      return 1;
    }
    if (!*req) return 0;
    auto text = recognise(**req);
    auto sent = frame::write_json(1, text ? frame::reply_ok(*text) : frame::reply_error(text.error()));
    if (!sent) {
      std::fprintf(stderr, "write reply: %s\n", sent.error().c_str());
      return 1;
    }
  }
}

}  // namespace velq::sidecar
