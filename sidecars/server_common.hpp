// Shared frame loop and scripted mode of the recognition sidecars (asr-server, ocr-server).
// A sidecar writes one JSON start-up frame, then answers each request frame with one reply
// {ok, text, error} until a zero-length frame or the end of its input.
//
// Scripted mode, for tests: when the first model file starts with the line "FAKE", its other
// lines (key=value) script the sidecar instead of the real engine:
//   startup=ok|exit|silent|bad-json|zero|huge   startup_delay_ms=N   exit_code=N
//   reply=echo|error|garbage|zero|no-text|no-error|ok-string|huge|fds|args|close-input   die_after=N
//   stderr=<line>   (repeatable; written to standard error before the start-up frame)
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace velq::sidecar {

// Parsed "--key value" arguments; exactly the expected keys, each once.
Result<std::map<std::string, std::string>> parse_args(int argc, char** argv, const std::vector<std::string>& keys);

struct Script {
  std::string startup = "ok";
  int startup_delay_ms = 0;
  int exit_code = 1;
  std::string reply = "echo";
  int die_after = -1;
  std::vector<std::string> stderr_lines;
};
// The script when the file holds one, else nullopt (the real engine runs).
std::optional<Script> read_script(const std::string& model_file);
// args: the command line after the program name (the "args" reply echoes it).
int run_script(const Script& s, const std::vector<std::string>& args);

// Runs the request loop with a recogniser: the recognised text or an error message.
using Recognise = std::function<Result<std::string>(std::span<const std::uint8_t>)>;
int serve(const OJson& startup, const Recognise& recognise);

}  // namespace velq::sidecar
