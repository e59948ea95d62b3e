// Test fixtures built at test time: a private temporary folder, Windows Installer packages made with wixl,
// and zip archives made by make_zip.py.
#pragma once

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
  const fs::path src = out.string() + ".src";
  fs::create_directories(src);
  std::string components;
  int n = 0;
  for (const auto& [name, source] : files) {
    fs::copy_file(source, src / name, fs::copy_options::overwrite_existing);
    components += fmt::format(R"(<File Id="f{}" Name="{}" Source="{}"/>)", n++, name, name);
  }
  const std::string wxs = fmt::format(R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="TestApp" Language="1033" Version="1.2.4" Manufacturer="Test" UpgradeCode="12345678-1234-1234-1234-123456789012">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perUser"/>
    <Media Id="1" Cabinet="app.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder">
        <Directory Id="INSTALLDIR" Name="TestApp">
          <Component Id="Main" Guid="11111111-2222-3333-4444-555555555555">{}</Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Complete" Level="1"><ComponentRef Id="Main"/></Feature>
  </Product>
</Wix>
)", components);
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
