/*
 * Finds out whether a newer package is published and stores its address and version as a hand-off.
 * A check picks the manifest address, holds it to the address rule, makes one GET, decodes the
 * JSON and compares versions; the package address is judged later, when the hand-off is written.
 * The command and the start-up check share that fetch but differ in time-outs, in force and in
 * what they do with the answer. What lasts between runs lies in files of the private work
 * directory, whose type, owner and mode are verified again on each request for it.
 */
#include "update/update_check.hpp"
#include "base/ascii.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "base/time.hpp"
#include "base/unicode.hpp"
#include "net/http.hpp"
#include "net/semver.hpp"
#include "update/files.hpp"

namespace velq::update {

namespace fs = std::filesystem;

std::string default_manifest_url(std::string_view host) { return fmt::format("https://{}{}", host, kManifestPath); }

// Fields are checked in the order version, notes, platforms, and the first mismatch is the error
// returned. Platforms is taken with any JSON type: fetch_update_info looks at its shape later and
// treats a wrong one as no update, not as an error.
Result<LatestJson> parse_latest_json(std::string_view text) {
  Json j = TRY(json::parse(text));
  if (!j.is_object()) return Errf("invalid type: {}, expected a manifest object", json::describe(j));
  LatestJson m;
  auto v = j.find("version");
  if (v == j.end()) return Err("missing field `version`");
  if (!v->is_string()) return Errf("`version`: invalid type: {}, expected a string", json::describe(*v));
  m.version = v->get<std::string>();
  if (auto n = j.find("notes"); n != j.end()) {
    if (!n->is_string()) return Errf("`notes`: invalid type: {}, expected a string", json::describe(*n));
    m.notes = n->get<std::string>();
  }
  if (auto p = j.find("platforms"); p != j.end()) m.platforms = *p;
  return m;
}

namespace {

// Decimal with an optional leading '+', fitting in T; nullopt otherwise.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
  // "+7" reads as 7, while a lone "+" becomes empty here and is refused by the next test.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const T d = T(c - '0');
    // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. For 32
    // bits with v = 429496729, digit 5 gives a limit of 429496729 and passes as 4294967295; digit
    // 6 lowers the limit to 429496728 and is refused.
    if (v > (std::numeric_limits<T>::max() - d) / 10) return std::nullopt;
    v = T(v * 10 + d);
  }
  return v;
}

// Clamped at zero because the caller converts the result to unsigned, where a negative time would
// become a huge one.
std::int64_t now_secs(const UpdateEnv& env) {
  std::int64_t t = env.unix_now ? env.unix_now() : time::unix_secs();
  return t < 0 ? 0 : t;
}

}  // namespace

std::vector<std::uint32_t> parse_version_numbers(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<std::uint32_t> out;
  std::size_t start = 0;
  // Running to i == size closes the last piece, which has no dot after it. Pieces that are not
  // numbers are dropped without leaving a gap: "v2.8.0-beta.3" splits into 2, 8, "0-beta" and 3,
  // and yields {2, 8, 3}.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (auto n = parse_unsigned<std::uint32_t>(text.substr(start, i - start))) out.push_back(*n);
      start = i + 1;
    }
  }
  return out;
}

// Numbers decide, not text: 2.10 beats 2.9.5 because 10 > 9. "2.8" and "2.8.0" are equal, so
// neither is newer, and a text without numbers compares as all zeros.
bool version_newer(std::string_view a, std::string_view b) {
  const auto x = parse_version_numbers(a), y = parse_version_numbers(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const std::uint32_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p > q;
  }
  return false;
}

Result<net::Url> check_manifest_address(std::string_view address, std::string_view host,
                                        std::optional<std::uint16_t> port) {
  auto u = net::parse_url(address);
  if (!u) return Err("更新地址无效");
  // The parts of the parsed URL are compared, not the raw text, so differences that parsing
  // normalises do not matter. The path has to match exactly, including case.
  if (u->scheme != "https" || u->host != host || u->port != port || u->path != kManifestPath || !u->username.empty() ||
      u->password || u->query || u->fragment)
    return Err("更新地址不受信任");
  return *u;
}

Result<net::Url> check_package_address(std::string_view address, std::string_view host,
                                       std::optional<std::uint16_t> port) {
  auto u = net::parse_url(address);
  if (!u) return Err("更新地址无效");
  const std::string lower_path = ascii::lowered(u->path);
  // The prefix is compared on the original path, case included, while the ending is tested on the
  // lowered copy so that "App.ZIP" passes.
  bool ok = u->scheme == "https" && u->host == host && u->port == port && u->path.starts_with(kPackagePrefix) &&
            lower_path.ends_with(".zip") && u->username.empty() && !u->password && !u->query && !u->fragment;
  if (ok) {
    std::size_t start = 0;
    // The prefix test alone would accept "/brelmondix/../x.zip". This walk compares whole
    // segments, so ".." is refused but a name such as "a..b.zip" is not; i == size closes the last
    // segment.
    for (std::size_t i = 0; i <= u->path.size(); ++i) {
      if (i == u->path.size() || u->path[i] == '/') {
        std::string_view seg = std::string_view(u->path).substr(start, i - start);
        if (seg == "." || seg == "..") ok = false;
        start = i + 1;
      }
    }
  }
  // An escaped dot or separator does not show up in the segment walk but could turn into one if
  // the path is decoded later. The lowered copy catches "%2E" as well as "%2e".
  for (const char* escaped : {"%2e", "%2f", "%5c"})
    if (lower_path.find(escaped) != std::string::npos) ok = false;
  if (!ok) return Err("更新地址不受信任");
  return *u;
}

UpdateEnv update_env_for(bool local_build, const LocalOverrides& overrides) {
  UpdateEnv env;
  if (!local_build || !overrides.update_url) return env;
  // Set before the loopback test on purpose of order: an override that fails that test is still
  // the address used, but it is then judged against the built-in host and port.
  env.manifest_url = *overrides.update_url;
  auto u = net::parse_url(*overrides.update_url);
  const bool loopback = u && u->host && (*u->host == "127.0.0.1" || *u->host == "[::1]" || *u->host == "localhost");
  if (!loopback || u->scheme != "https" || u->path != kManifestPath) return env;
  env.file_storage_host = *u->host;
  env.storage_port = u->port;
  if (overrides.ca_file && !overrides.ca_file->empty()) env.http.extra_ca_file = *overrides.ca_file;
  return env;
}

LocalOverrides local_overrides_from(const std::vector<std::string>& args) {
  LocalOverrides o;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // An option without a following value is ignored, and a later option replaces an earlier one.
    // In the joined form, 13 is the length of "--update-url=".
    if (args[i] == "--update-url" && i + 1 < args.size())
      o.update_url = args[++i];
    else if (args[i].starts_with("--update-url="))
      o.update_url = args[i].substr(13);
  }
  if (!o.update_url)
    if (const char* v = std::getenv("VELQ_UPDATE_URL"); v && unicode::valid_utf8(v)) o.update_url = v;
  if (const char* ca = std::getenv("VELQ_LOCAL_CA")) o.ca_file = ca;
  return o;
}

LocalOverrides local_overrides_from_process() {
  std::vector<std::string> args;
  // An unreadable command line leaves the list empty, so only the environment can supply
  // overrides.
  if (auto cmdline = read_file_nofollow("/proc/self/cmdline")) {
    for (std::size_t start = 0; start < cmdline->size();) {
      // Arguments are separated by NUL bytes. The min covers a last one without its NUL, where
      // find returns npos; for "a\0b\0" the starts are 0 and 2, and 4 ends the loop without an
      // extra empty argument.
      const std::size_t end = std::min(cmdline->find('\0', start), cmdline->size());
      args.emplace_back(cmdline->substr(start, end - start));
      start = end + 1;
    }
  }
  return local_overrides_from(args);
}

UpdateEnv process_update_env() { return update_env_for(kLocalBuild, local_overrides_from_process()); }

Result<fs::path> update_work_dir() {
  auto fail = [](std::string why) { return Errf("创建更新目录失败: {}", why); };
  fs::path dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative runtime directory falls back to the temp folder, where the user id
  // in the name keeps users apart.
  if (runtime && *runtime && fs::path(runtime).is_absolute()) {
    dir = fs::path(runtime) / "velq_update";
  } else {
    const char* t = std::getenv("TMPDIR");
    const fs::path tmp = (t && *t) ? fs::path(t) : fs::path("/tmp");
    dir = tmp / fmt::format("velq_update-{}", ::geteuid());
  }
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return fail(fmt::format("{} (os error {})", ec.message(), ec.value()));
  // An existing entry is accepted for now, because the checks below decide whether it may be used.
  // Creating it with 0700 at once leaves no moment with wider access.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  struct stat st;
  // lstat sees a link itself, so a link to a directory is refused by the type check. Type and
  // owner are settled before chmod, which would follow a link.
  if (::lstat(dir.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return fail(fmt::format("{} is not a directory", path_text(dir)));
  if (st.st_uid != ::geteuid()) return fail(fmt::format("{} belongs to another user", path_text(dir)));
  // Only group and other bits count: 0755 & 077 is 055, so the mode becomes 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return fail(os_error_text(errno));
  return dir;
}

// Callers are already handling a failure, so one in here, in the directory or the write, is
// dropped.
void write_check_error(std::string_view message) {
  auto dir = update_work_dir();
  if (!dir) return;
  std::string line = time::format_local_now("%Y-%m-%d %H:%M:%S") + " " + std::string(message);
  (void)write_file_nofollow(*dir / kCheckErrorFile, line);
}

Result<std::optional<UpdateInfo>> fetch_update_info(std::string_view app_version,
                                                    std::chrono::milliseconds connect_timeout,
                                                    std::chrono::milliseconds total_timeout, bool force,
                                                    const UpdateEnv& env) {
  // 1. Back-off after a failed installation: no request at all while the flag is younger than a day.
  if (!force) {
    if (auto dir = update_work_dir()) {
      const fs::path flag = *dir / kFlagFile;
      if (auto text = read_file_nofollow(flag); text && unicode::valid_utf8(*text)) {
        // Text that is not a number counts as time 0, which makes the flag look long expired. A
        // failure time in the future gives elapsed 0 and still holds the check back. With failure
        // at 1000000, a check at 1086399 stops here; at 1086400 the flag is removed and the check
        // goes on.
        const std::uint64_t failed_at = parse_unsigned<std::uint64_t>(unicode::trim(*text)).value_or(0);
        const std::uint64_t now = std::uint64_t(now_secs(env));
        const std::uint64_t elapsed = now > failed_at ? now - failed_at : 0;
        if (elapsed < std::uint64_t(kFailureBackoffSecs)) return std::optional<UpdateInfo>();
        ::unlink(flag.c_str());
      }
    }
  }
  // 2-3. The manifest address (a local build's override, VELQ_UPDATE_URL or the built-in one) must name
  //      the storage's manifest.
  std::string address = default_manifest_url(env.file_storage_host);
  if (env.manifest_url)
    address = *env.manifest_url;
  else if (const char* v = std::getenv("VELQ_UPDATE_URL"); v && unicode::valid_utf8(v))
    address = v;
  // Whatever its source, the address passes the same rule before a connection is made.
  const net::Url url = TRY(check_manifest_address(address, env.file_storage_host, env.storage_port));

  // 4-5. One GET: no proxy, no redirects, the caller's time-outs.
  auto client = net::HttpClient::create({.connect_timeout = connect_timeout,
                                         .total_timeout = total_timeout,
                                         .proxy = net::ProxyMode::none,
                                         .follow_redirects = false,
                                         .seam = env.http});
  if (!client) return Errf("初始化网络失败: {}", client.error());
  auto resp = client->get(url.href());
  if (!resp) {
    // The stage tells whether the final response head had arrived, which selects the wording.
    if (resp.error().stage == net::HttpError::Stage::body) return Errf("读取更新信息失败: {}", resp.error().message);
    return Errf("检查更新失败: {}", resp.error().message);
  }
  if (auto e = resp->status_error()) return Errf("检查更新失败: {}", *e);

  // 6-7. Body as text, then the manifest.
  auto manifest = parse_latest_json(resp->text());
  if (!manifest) return Errf("解析更新信息失败: {}", manifest.error());

  // 8. Only a strictly newer version counts. The app version in its usual text form.
  std::string app_text(app_version);
  if (auto sv = net::SemVer::parse(app_version)) app_text = sv->to_string();
  // Equal and older versions end here, so a malformed platforms value matters only for a newer
  // one.
  if (!version_newer(manifest->version, app_text)) return std::optional<UpdateInfo>();

  // 9. platforms -> windows-x86_64 -> url, a non-empty text.
  if (!manifest->platforms || !manifest->platforms->is_object()) return std::optional<UpdateInfo>();
  auto plat = manifest->platforms->find(kPlatformKey);
  if (plat == manifest->platforms->end() || !plat->is_object()) return std::optional<UpdateInfo>();
  auto u = plat->find("url");
  if (u == plat->end() || !u->is_string() || u->get<std::string>().empty()) return std::optional<UpdateInfo>();

  // The address is passed on as the manifest has it; write_update_handoff applies the package
  // rule.
  return std::optional<UpdateInfo>(UpdateInfo{manifest->version, manifest->notes, u->get<std::string>()});
}

Result<void> write_update_handoff(const fs::path& work_dir, const UpdateInfo& info, std::string_view host,
                                  std::optional<std::uint16_t> port) {
  // Comes before both writes, so a refused address leaves the existing files as they were. A
  // failure in the second write leaves the new address in place.
  const net::Url url = TRY(check_package_address(info.url, host, port));
  if (auto w = write_file_nofollow(work_dir / kUrlFile, url.href()); !w) return Errf("写入更新信息失败: {}", w.error());
  if (auto w = write_file_nofollow(work_dir / kVersionFile, unicode::trim(info.version)); !w)
    return Errf("写入更新信息失败: {}", w.error());
  return {};
}

Result<std::optional<UpdateInfo>> check_update(std::optional<bool> force, std::string_view app_version,
                                               const UpdateEnv& env) {
  using namespace std::chrono_literals;
  // An unset force counts as false, so the failure flag is respected.
  auto r = fetch_update_info(app_version, 10s, 120s, force.value_or(false), env);
  if (!r) write_check_error(r.error());
  return r;
}

bool startup_update_check(std::string_view app_version, const fs::path& exe_dir, const UpdateEnv& env) {
  using namespace std::chrono_literals;
  auto r = fetch_update_info(app_version, 3s, 6s, false, env);
  if (!r) {
    write_check_error("startup check: " + r.error());
    return false;
  }
  // No error but no update either, a flag younger than a day included: nothing is logged.
  if (!*r) return false;
  auto dir = update_work_dir();
  if (!dir) {
    write_check_error("startup stage: " + dir.error());
    return false;
  }
  // Without the updater a hand-off would end every start at once, with no window, for as long as the
  // newer version is published.
  if (!exists_at(exe_dir / kUpdaterName)) {
    write_check_error("startup stage: updater.exe 不存在，无法安装更新");
    return false;
  }
  // The same host and port that judged the manifest judge the package, so a local override applies
  // to both.
  if (auto w = write_update_handoff(*dir, **r, env.file_storage_host, env.storage_port); !w) {
    write_check_error("startup stage: " + w.error());
    return false;
  }
  return true;
}

}  // namespace velq::update
