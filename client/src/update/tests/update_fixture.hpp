// Test fixture: a fresh private runtime directory per test (so update_work_dir() lands in it), helpers to
// read and plant hand-off files, and a fake file storage ("files.test") reached through the HTTP seam.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/fake_server.hpp"
#include "update/update_check.hpp"

namespace velq::update::test {

namespace fs = std::filesystem;

inline std::optional<std::string> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void plant(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests may point TMPDIR into root_, which TearDown removes; the next test needs the real one.
    if (const char* t = std::getenv("TMPDIR")) saved_tmpdir_ = t;
    std::string tmpl = (fs::temp_directory_path() / "velq-update-test-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    root_ = tmpl;
    runtime_ = root_ / "run dir with spaces";
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    unsetenv("VELQ_UPDATE_URL");
    work_ = update_work_dir().value();
  }
  void TearDown() override {
    if (saved_tmpdir_)
      setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A fake storage on loopback that answers the manifest with `body` (and `status`).
  void serve_manifest(const std::string& body, int status = 200, const std::vector<net::Header>& headers = {}) {
    fakes::ensure_tls();
    if (!server_) {
      server_ = fakes::FakeServer::start({.cert = fakes::TestPki::shared().leaf({"files.test"})}).value();
      env_.file_storage_host = "files.test";
      env_.http = {.extra_ca_file = fakes::TestPki::shared().ca_file(),
                   .connect_to = {{"files.test", 443, server_->port()}}};
    }
    server_->on("GET", "/brelmondix/latest.json", [=](const fakes::RecordedRequest&) {
      fakes::Reply r{.status = status, .headers = headers, .body = body};
      if (r.headers.empty()) r.headers = {{"Content-Type", "application/json"}};
      return r;
    });
  }
  static std::string manifest(std::string_view version, std::string_view url, std::string_view notes = "\"fixes\"") {
    return fmt::format(R"({{"version":"{}","notes":{},"platforms":{{"windows-x86_64":{{"url":"{}"}}}}}})", version,
                       notes, url);
  }
  std::size_t requests() const { return server_ ? server_->request_count() : 0; }
  std::optional<std::string> file(const char* name) const { return slurp(work_ / name); }

  fs::path root_, runtime_, work_;
  std::optional<std::string> saved_tmpdir_;
  std::unique_ptr<fakes::FakeServer> server_;
  UpdateEnv env_{.file_storage_host = "files.test"};
};

inline constexpr const char* kPkg = "https://files.test/brelmondix/pkg/Tessarine_2.8.0.zip";

}  // namespace velq::update::test
