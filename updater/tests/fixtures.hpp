// Test fixtures built at test time: a private temporary folder, Windows Installer packages made with wixl,
// and zip archives made by make_zip.py.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// An installer database of version 1.2.4 whose install folder "TestApp" (INSTALLDIR) holds `files`
// (name -> path of the content); a name "a/b/file" goes into the subfolders a/b of the install folder.
// The install folder sits in `system_folder`, under the folders `above` it. False when wixl fails.
struct MsiLayout {
  std::string system_folder = "LocalAppDataFolder";
  std::vector<std::string> above;
  std::string install_name = "TestApp";
};
inline bool make_msi(const fs::path& out, const std::map<std::string, fs::path>& files, const MsiLayout& layout = {}) {
  // wixl takes sources relative to where it runs: copy them into a folder of their own.
  const fs::path src = out.string() + ".src";
  fs::create_directories(src);
  struct Dir {
    std::map<std::string, Dir> subs;
    std::vector<std::pair<std::string, std::string>> files;  // name, source
  };
  Dir root;
  int n = 0;
  for (const auto& [name, source] : files) {
    const std::string flat = fmt::format("s{}", n++);
    fs::copy_file(source, src / flat, fs::copy_options::overwrite_existing);
    Dir* d = &root;
    std::string rest = name;
    for (auto slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/')) {
      d = &d->subs[rest.substr(0, slash)];
      rest = rest.substr(slash + 1);
    }
    d->files.emplace_back(rest, flat);
  }
  int ids = 0;
  std::string refs;
  std::function<std::string(const Dir&)> body = [&](const Dir& d) {
    std::string xml;
    if (!d.files.empty()) {
      const int c = ids++;
      xml += fmt::format(R"(<Component Id="c{}" Guid="11111111-2222-3333-4444-{:012}">)", c, c + 1);
      for (const auto& [name, flat] : d.files)
        xml += fmt::format(R"(<File Id="f{}" Name="{}" Source="{}"/>)", ids++, name, flat);
      xml += "</Component>";
      refs += fmt::format(R"(<ComponentRef Id="c{}"/>)", c);
    }
    for (const auto& [name, sub] : d.subs) {
      const int id = ids++;
      xml += fmt::format(R"(<Directory Id="d{}" Name="{}">)", id, name) + body(sub) + "</Directory>";
    }
    return xml;
  };
  std::string tree =
      fmt::format(R"(<Directory Id="INSTALLDIR" Name="{}">)", layout.install_name) + body(root) + "</Directory>";
  for (auto it = layout.above.rbegin(); it != layout.above.rend(); ++it)
    tree = fmt::format(R"(<Directory Id="up{}" Name="{}">)", ids++, *it) + tree + "</Directory>";
  const std::string wxs = fmt::format(R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="TestApp" Language="1033" Version="1.2.4" Manufacturer="Test" UpgradeCode="12345678-1234-1234-1234-123456789012">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perUser"/>
    <Media Id="1" Cabinet="app.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir"><Directory Id="{}">{}</Directory></Directory>
    <Feature Id="Complete" Level="1">{}</Feature>
  </Product>
</Wix>
)",
                                      layout.system_folder, tree, refs);
  write_file(src / "package.wxs", wxs);
  const bool ok =
      sh(fmt::format("cd '{}' && wixl -o '{}' package.wxs >/dev/null 2>&1", src.string(), out.string())) == 0;
  fs::remove_all(src);
  return ok;
}

// Everything below `dir`: relative path -> content for files, "<path>/" -> "" for folders.
inline std::map<std::string, std::string> tree_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(dir).generic_string();
    if (it->is_directory())
      out[rel + "/"] = "";
    else
      out[rel] = read_all(it->path());
  }
  return out;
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

inline int run_with(const std::vector<std::string>& argv,
                    const std::map<std::string, std::optional<std::string>>& env = {}) {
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

// Waits until a stand-in program has written its whole start line to `log` (it opens the file
// before writing, so the file can exist empty for a moment) and returns what the file holds.
inline std::string wait_for_start_line(const std::filesystem::path& log,
                                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  std::string text;
  wait_until(
      [&] {
        text = read_all(log);
        return !text.empty() && text.back() == '\n';
      },
      limit);
  return text;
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
