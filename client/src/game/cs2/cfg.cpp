/*
 * Builds the Counter-Strike game state integration config and writes it to, or removes it from,
 * the game's cfg directory. Settings arrive as JSON through `from_text`, which refuses duplicate
 * fields before `from_json` decodes them; `write_gsi_cfg` then renders the template and stores it.
 * When no directory is given, one is searched for: home directory, Steam roots, the libraries they
 * list, then the known cfg subdirectories. Nothing is cached, so each search reads the disk again,
 * and the order of its results matters because the first one becomes the default.
 */
#include "game/cs2/cfg.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "game/cs2/vdf.hpp"

namespace velq::cs2 {

namespace fs = std::filesystem;

namespace {

// The four `{}` take port, timeout, throttle and heartbeat in that order. The `//` lines inside
// are part of the written file.
constexpr std::string_view kTemplate = R"("CSGO GSI Configuration"
{
    "uri" "http://127.0.0.1:{}/"
    "timeout" "{}"
    "throttle" "{}"
    "heartbeat" "{}"
    "data"
    {
        // provider/player_id 用于核对 player 块是否本人：死亡观战队友时 player 是队友，
        // 只订阅 player_match_stats 无法区分，会把队友击杀当成自己的播报（#581）
        "provider" "1"
        "player_id" "1"
        "player_match_stats" "1"
        // player_state 只用来拿 round_kills（换回合 ⇒ 连杀清零，见 KillStreak）；
        // 击杀/阵亡本身仍以 player_match_stats（全场累计）的数值变化为准（#1176）
        "player_state" "1"
    }
}
)";

constexpr const char* kFields[] = {"port", "game_path", "timeout", "throttle", "heartbeat"};

Result<std::uint16_t> decode_port(const Json& v) {
  if (v.is_number_integer()) {
    // The JSON library keeps signed and unsigned integers apart, so each is range-checked in its
    // own type. 65535 passes, 65536 and -1 are invalid values, and 8080.0 is a float and gets the
    // type error below.
    if (v.is_number_unsigned() ? v.get<std::uint64_t>() <= 65535
                               : (v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 65535))
      return static_cast<std::uint16_t>(v.get<std::int64_t>());
    return Errf("invalid value: {}, expected u16", json::describe(v));
  }
  return Errf("invalid type: {}, expected u16", json::describe(v));
}

Result<std::optional<std::string>> decode_path(const Json& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (v.is_string()) return std::optional<std::string>(v.get<std::string>());
  return Errf("invalid type: {}, expected a string", json::describe(v));
}

// Null counts as an absent field: callers pass the value the struct already holds as the fallback.
Result<float> decode_number(const Json& v, float fallback) {
  if (v.is_null()) return fallback;
  if (v.is_number()) return static_cast<float>(v.get<double>());
  return Errf("invalid type: {}, expected f32", json::describe(v));
}

// Refuses a known field that appears twice in the top-level object of the text.
class DuplicateFieldCheck : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> duplicate;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  // Depth 1 is inside the outermost container, so in `{"port":1,"x":{"port":2}}` the inner `port`
  // is ignored. Returning false stops the parse at the first repeat.
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    for (const char* f : kFields)
      if (k == f && !seen_.insert(k).second) {
        duplicate = k;
        return false;
      }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Counts arrays as well as objects, so the keys of an object inside a top-level array sit at
  // depth 2.
  int depth_ = 0;
  std::set<std::string> seen_;
};

std::string system_error_text(int err) { return std::strerror(err); }

// A non-empty HOME wins over the password database. An empty result means no home was found, and
// `find_steam_dirs` then returns no roots.
fs::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

// Resolves symlinks, so two names of one directory compare equal. If either path cannot be
// resolved, the spellings are compared instead.
bool same_directory(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(a, ea);
  const fs::path cb = fs::weakly_canonical(b, eb);
  if (ea || eb) return a.lexically_normal() == b.lexically_normal();
  return ca == cb;
}

Result<fs::path> resolve_dir(const std::optional<std::string>& game_path, const char* not_found) {
  // A given path is taken as it is, with no check that it exists; the search runs only without
  // one.
  if (game_path) return fs::path(*game_path);
  auto dirs = discover_cfg_dirs();
  if (dirs.empty()) return Err(not_found);
  return fs::path(dirs.front());
}

}  // namespace

Result<GsiConfigParams> GsiConfigParams::from_json(const Json& v) {
  GsiConfigParams p;
  // The array form is positional and needs all five elements, though null is accepted for any but
  // the port. In the object form only `port` is required and unknown keys are ignored.
  if (v.is_array()) {
    if (v.size() != 5) return Errf("invalid length {}, expected struct GsiConfigParams with 5 elements", v.size());
    p.port = TRY(decode_port(v[0]));
    p.game_path = TRY(decode_path(v[1]));
    p.timeout = TRY(decode_number(v[2], p.timeout));
    p.throttle = TRY(decode_number(v[3], p.throttle));
    p.heartbeat = TRY(decode_number(v[4], p.heartbeat));
    return p;
  }
  if (!v.is_object()) return Errf("invalid type: {}, expected struct GsiConfigParams", json::describe(v));
  auto port = v.find("port");
  if (port == v.end()) return Err("missing field `port`");
  p.port = TRY(decode_port(*port));
  if (auto it = v.find("game_path"); it != v.end()) p.game_path = TRY(decode_path(*it));
  if (auto it = v.find("timeout"); it != v.end()) p.timeout = TRY(decode_number(*it, p.timeout));
  if (auto it = v.find("throttle"); it != v.end()) p.throttle = TRY(decode_number(*it, p.throttle));
  if (auto it = v.find("heartbeat"); it != v.end()) p.heartbeat = TRY(decode_number(*it, p.heartbeat));
  return p;
}

Result<GsiConfigParams> GsiConfigParams::from_text(std::string_view text) {
  const Json v = TRY(json::parse(text));
  DuplicateFieldCheck check;
  // A second pass over the raw text is needed because the parsed value has already folded repeated
  // keys. Its return value can be dropped: the outcome is in `check.duplicate`.
  Json::sax_parse(text.begin(), text.end(), &check);
  if (check.duplicate) return Errf("duplicate field `{}`", *check.duplicate);
  return from_json(v);
}

std::string format_cfg_number(float v) {
  char buf[64];
  // Gives the shortest digits that read back as the same float, without exponent or locale: 0.5
  // becomes `0.5` and 30 becomes `30`.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return std::to_string(v);
  return std::string(buf, r.ptr);
}

std::string render_gsi_cfg(const GsiConfigParams& p) {
  const std::string values[] = {std::to_string(p.port), format_cfg_number(p.timeout), format_cfg_number(p.throttle),
                                format_cfg_number(p.heartbeat)};
  std::string out;
  std::size_t pos = 0;
  // Filled by hand because the template's own block braces would be read as fields by a format
  // call. The values must match the placeholders in number and order.
  for (const std::string& value : values) {
    const std::size_t at = kTemplate.find("{}", pos);
    out.append(kTemplate.substr(pos, at - pos)).append(value);
    pos = at + 2;
  }
  out.append(kTemplate.substr(pos));
  return out;
}

std::vector<fs::path> find_steam_dirs(const fs::path& home) {
  std::vector<fs::path> roots;
  if (home.empty()) return roots;
  // The order sets priority for the whole search. `.steam/steam` is often a symlink to
  // `.local/share/Steam`, hence the check against roots already found.
  for (const fs::path& dir : {home / ".steam" / "steam", home / ".local" / "share" / "Steam",
                              home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam"}) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    if (std::none_of(roots.begin(), roots.end(), [&](const fs::path& r) { return same_directory(r, dir); }))
      roots.push_back(dir);
  }
  return roots;
}

std::vector<std::string> discover_cfg_dirs(const fs::path& home) {
  std::vector<std::string> result;
  std::vector<fs::path> libraries;
  auto add = [&](const fs::path& lib) {
    for (const fs::path& known : libraries)
      if (same_directory(known, lib)) return;
    libraries.push_back(lib);
  };
  for (const fs::path& steam : find_steam_dirs(home)) {
    // The root is added before its library list is read, so it is searched even when that file is
    // missing. The list may name the root again, which `add` drops.
    add(steam);
    std::ifstream vdf(steam / "steamapps" / "libraryfolders.vdf", std::ios::binary);
    if (!vdf) continue;
    std::ostringstream text;
    text << vdf.rdbuf();
    for (const std::string& lib : library_paths_from_vdf(text.str())) {
      std::error_code ec;
      // A listed library may no longer be there, for instance on an unmounted drive.
      if (fs::exists(lib, ec)) add(lib);
    }
  }

  static constexpr const char* kSubdirs[] = {
      "steamapps/common/Counter-Strike Global Offensive/game/csgo/cfg",
      "steamapps/common/Counter-Strike Global Offensive/csgo/cfg",
  };
  // Results are grouped by library, and within one library `game/csgo/cfg` comes before
  // `csgo/cfg`.
  for (const fs::path& lib : libraries)
    for (const char* sub : kSubdirs) {
      const fs::path dir = lib / sub;
      std::error_code ec;
      if (fs::is_directory(dir, ec)) result.push_back(dir.string());
    }
  return result;
}

std::vector<std::string> discover_cfg_dirs() { return discover_cfg_dirs(home_dir()); }

Result<std::string> write_gsi_cfg(const GsiConfigParams& params) {
  const std::string text = render_gsi_cfg(params);
  const fs::path dir = TRY(resolve_dir(params.game_path, "未找到 CS2 cfg 目录，请手动指定 game_path"));
  const fs::path file = dir / kCfgFileName;

  // Replaces an existing file's content. The directory itself is not created, so a missing one is
  // reported here as an error.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Errf("写入 cfg 文件失败: {}", system_error_text(errno));
  std::size_t done = 0;
  // A write may take only part of the data: if 300 of 500 bytes go out, the next call starts at
  // offset 300. An interrupted call is simply repeated.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because `close` may overwrite errno.
      const int err = errno;
      ::close(fd);
      return Errf("写入 cfg 文件失败: {}", system_error_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so success is not announced before it.
  if (::close(fd) != 0) return Errf("写入 cfg 文件失败: {}", system_error_text(errno));

  return fmt::format("GSI cfg 已写入: {}\n监听端口: {}\n内容:\n{}", file.string(), params.port, text);
}

// A file that is already absent counts as success. Without a path this looks only in the first
// directory found, so a config written to a chosen path needs the same path here.
Result<std::string> remove_gsi_cfg(const std::optional<std::string>& game_path) {
  const fs::path dir = TRY(resolve_dir(game_path, "未找到 CS2 cfg 目录"));
  const fs::path file = dir / kCfgFileName;
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::string("cfg 文件不存在，无需删除");
  if (::unlink(file.c_str()) != 0) return Errf("删除 cfg 文件失败: {}", system_error_text(errno));
  return fmt::format("已删除 GSI cfg: {}", file.string());
}

// Turns an empty search into an error, so a successful result holds at least one directory.
Result<std::vector<std::string>> list_csgo_cfg_dirs() {
  auto dirs = discover_cfg_dirs();
  if (dirs.empty()) return Err("未找到 CS2 cfg 目录，请手动指定游戏路径");
  return dirs;
}

}  // namespace velq::cs2
