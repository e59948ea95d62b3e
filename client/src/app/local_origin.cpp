/*
 * Decides which API origin a local run uses and which command starts it at login. The flag is
 * looked up before the environment value, a production build then drops either one with a note,
 * and other builds pass the text through a strict check that rebuilds the origin from its parsed
 * parts. The autostart command relies on that normalised form to read the port back.
 */
#include "app/local_origin.hpp"

#include <unistd.h>

#include <charconv>
#include <filesystem>

#include <fmt/format.h>

#include "base/ascii.hpp"

namespace velq::app {

namespace {

constexpr std::string_view kHosts[] = {"127.0.0.1", "localhost", "[::1]"};

// Only s is lowered, so the prefix must be given in lower case, as the host table and the scheme
// literals are.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (ascii::lower(s[i]) != prefix[i]) return false;
  return true;
}

struct Given {
  std::string_view source;
  std::optional<std::string> value;  // nullopt: the flag came without a value
};

// The last flag wins, and a bare flag takes the next argument as its value whatever it looks like.
// A flag without a value still beats the environment, so it leads to a refusal and not to a silent
// fallback; an empty environment value counts as unset.
std::optional<Given> find_value(std::span<const std::string> args, std::optional<std::string_view> env_value) {
  const std::string with_eq = fmt::format("{}=", kApiOriginFlag);
  std::optional<Given> found;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == kApiOriginFlag)
      found = Given{kApiOriginFlag, i + 1 < args.size() ? std::optional<std::string>(args[++i]) : std::nullopt};
    else if (a.starts_with(with_eq))
      found = Given{kApiOriginFlag, std::string(a.substr(with_eq.size()))};
  }
  if (found) return found;
  if (env_value && !env_value->empty()) return Given{kApiOriginEnv, std::string(*env_value)};
  return std::nullopt;
}

}  // namespace

Result<std::string> validate_local_origin(std::string_view text) {
  std::string_view scheme;
  if (starts_with_nocase(text, "http://"))
    scheme = "http";
  else if (starts_with_nocase(text, "https://"))
    scheme = "https";
  else
    return Err("只接受 http:// 或 https:// 地址");
  std::string_view rest = text.substr(scheme.size() + 3);
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string host;
  for (std::string_view h : kHosts) {
    // The colon must follow the host directly, so "localhost.example:80" does not match.
    if (starts_with_nocase(rest, h) && rest.size() > h.size() && rest[h.size()] == ':') {
      host = std::string(h);
      rest = rest.substr(h.size() + 1);
      break;
    }
  }
  if (host.empty()) return Err("主机须为 127.0.0.1、localhost 或 [::1]，后接 :端口");
  unsigned port = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
  // The end check turns down anything after the digits, such as "80/x" or "80?q"; the length limit
  // also bars long runs of leading zeros.
  if (rest.empty() || rest.size() > 5 || ec != std::errc() || end != rest.data() + rest.size() || port == 0 ||
      port > 65535)
    return Err("主机后只能跟端口（1-65535），不能带路径、查询或账号");
  return fmt::format("{}://{}:{}", scheme, host, port);
}

OriginDecision decide_api_origin(PagesBuild build, std::span<const std::string> args,
                                 std::optional<std::string_view> env_value) {
  OriginDecision d;
  auto given = find_value(args, env_value);
  if (!given) return d;
  // Tested before the value is looked at, so a malformed address never stops a production build.
  if (build == PagesBuild::Production) {
    d.note = fmt::format("[origin] 正式版本使用内置的 API 地址，忽略 {}", given->source);
    return d;
  }
  if (!given->value) {
    d.refused = true;
    d.note = fmt::format("[origin] {} 缺少地址（例如 {} http://127.0.0.1:4180）", kApiOriginFlag, kApiOriginFlag);
    return d;
  }
  auto origin = validate_local_origin(*given->value);
  if (!origin) {
    // The value itself is not echoed: it may carry credentials.
    d.refused = true;
    d.note = fmt::format("[origin] 拒绝 {} 给出的 API 地址: {}", given->source, origin.error());
    return d;
  }
  d.origin = std::move(*origin);
  return d;
}

std::vector<std::string> local_autostart_command(PagesBuild build, std::optional<std::string_view> launcher,
                                                 const std::optional<std::string>& origin) {
  if (build == PagesBuild::Production || !launcher || !origin) return {};
  const std::filesystem::path path(*launcher);
  std::error_code ec;
  if (!path.is_absolute() || !std::filesystem::is_regular_file(path, ec) || ::access(path.c_str(), X_OK) != 0)
    return {};
  return {path.string(), "--port", origin->substr(origin->rfind(':') + 1)};
}

}  // namespace velq::app
