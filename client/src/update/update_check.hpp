// Update check: asks the file storage for the published manifest (latest.json), compares versions,
// applies the address rules, and keeps the hand-off files in the private update work directory.
//
// Every operation takes plain parameters so that start-up and the command table call it in one line:
// the application's version text, and an UpdateEnv holding the file-storage host, the HTTP seam (tests add
// a test CA and map the host to a loopback server) and the clock used by the failure-flag back-off.
//
//   // command: check_update(force)
//   auto info = TRY(velq::update::check_update(force, app_version));      // nullopt: nothing to install
//   // start-up, before any window:
//   bool exit_on_ready = velq::update::startup_update_check(app_version, exe_dir);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"
#include "net/seam.hpp"
#include "net/url.hpp"

#include "settings.hpp"

namespace velq::update {

inline constexpr std::string_view kFileStorageHost = VELQ_FILE_STORAGE_HOST;
inline constexpr std::string_view kManifestPath = "/brelmondix/latest.json";
inline constexpr std::string_view kPackagePrefix = "/brelmondix/";
inline constexpr std::string_view kPlatformKey = "windows-x86_64";
inline constexpr std::int64_t kFailureBackoffSecs = 86400;
// The updater program, expected beside the main program's executable.
inline constexpr const char* kUpdaterName = "updater";

inline constexpr const char* kFlagFile = "update_failed.flag";
inline constexpr const char* kUrlFile = "update_url.txt";
inline constexpr const char* kVersionFile = "update_version.txt";
inline constexpr const char* kCheckErrorFile = "check_error.log";

std::string default_manifest_url(std::string_view host = kFileStorageHost);

struct UpdateEnv {
  std::string file_storage_host = std::string(kFileStorageHost);
  std::optional<std::uint16_t> storage_port;  // none: the https default (the only one production knows)
  std::optional<std::string> manifest_url;    // in place of VELQ_UPDATE_URL and the built-in address
  net::HttpSeam http;                         // default: system trust store, real addresses
  std::function<std::int64_t()> unix_now;     // whole Unix seconds; empty: the system clock
};

// Local and test builds (VELQ_LOCAL_BUILD, defined for every page mode but production) may check a
// manifest served over https on loopback, named by `--update-url <address>` or VELQ_UPDATE_URL, and then
// trust the PEM file in VELQ_LOCAL_CA for it beside the system store. Production builds ignore both.
#ifdef VELQ_LOCAL_BUILD
inline constexpr bool kLocalBuild = true;
#else
inline constexpr bool kLocalBuild = false;
#endif

struct LocalOverrides {
  std::optional<std::string> update_url;  // --update-url, else VELQ_UPDATE_URL
  std::optional<std::string> ca_file;     // VELQ_LOCAL_CA
};

// The decision. Only in a local build, and only for an https address on a loopback host (127.0.0.1, [::1],
// localhost) with the manifest path, does the storage move there (its port included) and the extra CA
// count; any other address is judged by the built-in rule as in production.
UpdateEnv update_env_for(bool local_build, const LocalOverrides& overrides);
// The overrides of a program started with `args` (argv[0] first) in this environment; the command line
// wins over VELQ_UPDATE_URL.
LocalOverrides local_overrides_from(const std::vector<std::string>& args);
// This process's overrides: its command line (/proc/self/cmdline) and environment.
LocalOverrides local_overrides_from_process();
// update_env_for(kLocalBuild, local_overrides_from_process()): what the program's callers pass.
UpdateEnv process_update_env();

// The manifest. Keys other than these are ignored.
struct LatestJson {
  std::string version;
  std::string notes;              // "" when absent (a JSON null is an error)
  std::optional<Json> platforms;  // absent: nullopt
};

struct UpdateInfo {
  std::string version;  // as the manifest has it
  std::string notes;
  std::string url;  // the manifest's package address, unchanged
};
constexpr auto describe(const UpdateInfo*) {
  using record::field;
  return record::fields<UpdateInfo>("UpdateInfo", field("version", &UpdateInfo::version),
                                    field("notes", &UpdateInfo::notes), field("url", &UpdateInfo::url));
}
inline OJson to_json(const UpdateInfo& info) { return record::write(info); }

// Decodes latest.json; the error is the reader's text.
Result<LatestJson> parse_latest_json(std::string_view text);

// Leading lower-case v's removed, split at '.', pieces that are u32 numbers (optional '+') kept.
std::vector<std::uint32_t> parse_version_numbers(std::string_view text);
// a > b, comparing number by number with missing numbers as 0.
bool version_newer(std::string_view a, std::string_view b);

// The manifest address rule: https, the storage host, no port, the manifest path, nothing else.
// Errors: "更新地址无效" (not a URL), "更新地址不受信任" (fails the rule).
Result<net::Url> check_manifest_address(std::string_view address, std::string_view host = kFileStorageHost,
                                        std::optional<std::uint16_t> port = std::nullopt);
// The package address rule: https, the storage host, no port, under "/brelmondix/", ending in .zip,
// no credentials, query or fragment, no dot segment and no escaped dot, slash or backslash.
Result<net::Url> check_package_address(std::string_view address, std::string_view host = kFileStorageHost,
                                       std::optional<std::uint16_t> port = std::nullopt);

// The private per-user work directory ($XDG_RUNTIME_DIR/velq_update, else <temp>/velq_update-<uid>),
// created 0700 when missing; refused unless it is a real directory owned by this user.
// Error: "创建更新目录失败: {}".
Result<std::filesystem::path> update_work_dir();

// Replaces check_error.log with "<local %Y-%m-%d %H:%M:%S> <message>" (no line break). Never fails visibly.
void write_check_error(std::string_view message);

// Asks the storage for a newer version. nullopt: nothing newer, no usable package address, or (without
// `force`) an update_failed.flag younger than a day, in which case no request is made at all.
Result<std::optional<UpdateInfo>> fetch_update_info(std::string_view app_version,
                                                    std::chrono::milliseconds connect_timeout,
                                                    std::chrono::milliseconds total_timeout, bool force,
                                                    const UpdateEnv& env = {});

// Checks the package address and writes update_url.txt (normalised address) and update_version.txt
// (trimmed version) into `work_dir`. Errors: "更新地址无效", "更新地址不受信任", "写入更新信息失败: {}".
Result<void> write_update_handoff(const std::filesystem::path& work_dir, const UpdateInfo& info,
                                  std::string_view host = kFileStorageHost,
                                  std::optional<std::uint16_t> port = std::nullopt);

// The command: 10 s to connect, 120 s in all; a failure is also written to check_error.log.
Result<std::optional<UpdateInfo>> check_update(std::optional<bool> force, std::string_view app_version,
                                               const UpdateEnv& env = {});

// The start-up check (3 s / 6 s, not forced). Returns true when a hand-off was written, so the event loop
// should exit as soon as it is ready. Failures go to check_error.log and start-up goes on.
bool startup_update_check(std::string_view app_version, const std::filesystem::path& exe_dir,
                          const UpdateEnv& env = {});

}  // namespace velq::update
