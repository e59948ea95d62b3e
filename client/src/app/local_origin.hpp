// The API origin of a local or test run, chosen at start-up: `--api-origin URL` on the command
// line, else VELQ_LOCAL_API_ORIGIN. Only builds whose pages are not the production build take it;
// a production build keeps its built-in origin and ignores both. The value must be a loopback
// origin (http or https, host 127.0.0.1, localhost or [::1], an explicit port, no path, no
// credentials); anything else is refused and the client does not start.
//
//   auto d = decide_api_origin(PagesBuild::Local, args, getenv_view("VELQ_LOCAL_API_ORIGIN"));
//   if (!d.note.empty()) std::fprintf(stderr, "%s\n", d.note.c_str());
//   if (d.refused) return 2;
//   if (d.origin) settings["apiOrigin"] = *d.origin;
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velq::app {

enum class PagesBuild { Production, Local };

inline constexpr std::string_view kApiOriginFlag = "--api-origin";
inline constexpr const char* kApiOriginEnv = "VELQ_LOCAL_API_ORIGIN";
// Set by the local-run launcher (scripts/run) to itself, so launch at login starts the whole run.
inline constexpr const char* kLauncherEnv = "VELQ_LOCAL_LAUNCHER";

struct OriginDecision {
  std::optional<std::string> origin;  // the normalised origin the pages get
  std::string note;                   // a line for standard error, empty when there is nothing to say
  bool refused = false;               // an unacceptable value was given: do not start
};

// The origin "scheme://host:port" of an acceptable loopback address, or why it is refused.
Result<std::string> validate_local_origin(std::string_view text);

// The flag (either "--api-origin URL" or "--api-origin=URL") wins over the environment value.
OriginDecision decide_api_origin(PagesBuild build, std::span<const std::string> args,
                                 std::optional<std::string_view> env_value);

// Launch at login of a local build started by its launcher: {launcher, "--port", <origin's port>}
// when the launcher is an absolute path to an executable file and an origin was chosen; empty
// (the bare executable) otherwise, and always in a production build.
std::vector<std::string> local_autostart_command(PagesBuild build, std::optional<std::string_view> launcher,
                                                 const std::optional<std::string>& origin);

}  // namespace velq::app
