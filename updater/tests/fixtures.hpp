// Test fixtures built at test time: a private temporary folder, Windows Installer packages made with wixl,
// and zip archives made by make_zip.py.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <fmt/format.h>

namespace velq::updater::test_support {

namespace fs = std::filesystem;

inline std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

inline int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/velq-upd-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// An installer database of version 1.2.4 whose install folder "TestApp" holds `files` (name -> path of
// the content). Returns false when wixl fails.
inline bool make_msi(const fs::path& out, const std::map<std::string, fs::path>& files) {
  // wixl takes sources relative to where it runs: copy them into a folder of their own.
  // A name "sub/file" goes into the subfolder "sub" of the install folder.
  const fs::path src = out.string() + ".src";
  fs::create_directories(src);
  std::string components, subfolders;
  int n = 0;
  for (const auto& [name, source] : files) {
    const std::string flat = fmt::format("s{}", n);
    fs::copy_file(source, src / flat, fs::copy_options::overwrite_existing);
    const auto slash = name.find('/');
    const std::string file = fmt::format(R"(<File Id="f{}" Name="{}" Source="{}"/>)", n, name.substr(slash == std::string::npos ? 0 : slash + 1), flat);
    if (slash == std::string::npos) {
      components += file;
    } else {
      subfolders += fmt::format(R"(<Directory Id="d{}" Name="{}"><Component Id="c{}" Guid="11111111-2222-3333-4444-{:012}">{}</Component></Directory>)",
                                n, name.substr(0, slash), n, n + 1, file);
    }
    ++n;
  }
  std::string refs;
  for (int i = 0; i < n; ++i)
    if (subfolders.find(fmt::format("Id=\"c{}\"", i)) != std::string::npos) refs += fmt::format(R"(<ComponentRef Id="c{}"/>)", i);
  const std::string wxs = fmt::format(R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="TestApp" Language="1033" Version="1.2.4" Manufacturer="Test" UpgradeCode="12345678-1234-1234-1234-123456789012">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perUser"/>
    <Media Id="1" Cabinet="app.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder">
        <Directory Id="INSTALLDIR" Name="TestApp">
          <Component Id="Main" Guid="11111111-2222-3333-4444-555555555555">{}</Component>{}
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Complete" Level="1"><ComponentRef Id="Main"/>{}</Feature>
  </Product>
</Wix>
)", components, subfolders, refs);
  write_file(src / "package.wxs", wxs);
  const bool ok = sh(fmt::format("cd '{}' && wixl -o '{}' package.wxs >/dev/null 2>&1", src.string(), out.string())) == 0;
  fs::remove_all(src);
  return ok;
}

// Runs make_zip.py with the JSON description (its "out" key added).
inline bool make_zip(const fs::path& out, const std::string& json_rest) {
  const std::string spec = "{\"out\": \"" + out.string() + "\", " + json_rest + "}";
  return sh(std::string("python3 ") + VELQ_UPDATER_TEST_DIR "/make_zip.py '" + spec + "'") == 0;
}

}  // namespace velq::updater::test_support

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace velq::updater::test_support {

// Starts argv[0] with the environment changed by `env` (a value of nullopt removes the variable).
inline pid_t spawn_with(const std::vector<std::string>& argv,
                        const std::map<std::string, std::optional<std::string>>& env = {}) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (!env.contains(kv.substr(0, kv.find('=')))) vars.push_back(kv);
  }
  for (const auto& [k, v] : env)
    if (v) vars.push_back(k + "=" + *v);
  std::vector<char*> envp, args;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = argv;
  for (auto& s : a) args.push_back(s.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

inline int wait_exit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int run_with(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env = {}) {
  return wait_exit(spawn_with(argv, env));
}

// Polls `ready` until it holds or `limit` has passed.
inline bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A stand-in for the exiting main program: a child process that ends when release() is called.
struct HeldProcess {
  pid_t pid = -1;
  int gate = -1;
  HeldProcess() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;  // children spawned later must not hold the gate open
    pid = ::fork();
    if (pid == 0) {
      ::close(p[1]);
      char c;
      (void)!::read(p[0], &c, 1);
      ::_exit(0);
    }
    ::close(p[0]);
    gate = p[1];
  }
  void release() {
    if (gate >= 0) ::close(gate);
    gate = -1;
  }
  ~HeldProcess() {
    release();
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
};

inline const char* env_or_die(const char* name) {
  const char* v = std::getenv(name);
  if (!v) std::abort();
  return v;
}

}  // namespace velq::updater::test_support
