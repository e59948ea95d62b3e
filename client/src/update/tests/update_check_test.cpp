/*
 * Covers the path from a manifest request to a stored hand-off, against a TLS server on loopback
 * that the HTTP settings reach under the name files.test. Most tests call fetch_update_info
 * through a small helper and tell three outcomes apart: an error, a success holding nothing, and a
 * success holding an update. The later ones go through check_update and startup_update_check,
 * which add logging and, at startup, the writing of the hand-off files. Request counts show
 * whether a refusal came before or after network traffic. The clock is fixed, so the age of the
 * failure flag is exact.
 */
#include <regex>

#include "base/unicode.hpp"

#include "update_fixture.hpp"

using namespace std::chrono_literals;
using namespace velq::update;
using namespace velq::update::test;

namespace {
// A fixed present lets the flag cases sit exactly on the one-day limit, whatever the real time is.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr const char* kApp = "2.7.1";
}  // namespace

class FetchTest : public UpdateTest {
 protected:
  void SetUp() override {
    // The base version must run too: it creates the private directories and sets work_, which the
    // flag and log checks read.
    UpdateTest::SetUp();
    env_.unix_now = [] { return kNow; };
  }
  // Forced by default, so a failure flag plays no part unless a test asks for an unforced check.
  velq::Result<std::optional<UpdateInfo>> fetch(bool force = true) {
    return fetch_update_info(kApp, 5s, 20s, force, env_);
  }
};

// A flag suppresses the check while its age is below 86400 seconds: 86399 still blocks, 86400 does
// not. A time in the future also blocks. Text that is not a non-negative number in range counts as
// no valid flag, and the check goes ahead.
TEST_F(FetchTest, the_failure_flag_suppresses_unforced_checks_for_a_day) {
  serve_manifest(manifest("9.0.0", kPkg));
  struct C {
    const char* what;
    std::optional<std::string> flag;  // nullopt: no flag file
    bool suppressed;
  } cases[] = {
      {"no flag", std::nullopt, false},
      {"fresh", std::to_string(kNow), true},
      {"fresh, blanks and a line break", "  " + std::to_string(kNow - 100) + "\n", true},
      {"plus sign", "+" + std::to_string(kNow), true},
      {"just under a day", std::to_string(kNow - 86399), true},
      {"a day old", std::to_string(kNow - 86400), false},
      {"old", "1000", false},
      {"future", std::to_string(kNow + 5000), true},
      {"letters", "abc", false},
      {"blank", "", false},
      {"negative", "-5", false},
      {"overflow", "99999999999999999999999", false},
      {"not UTF-8", "\xFF\xFE", false},
  };
  for (const auto& c : cases) {
    fs::remove(work_ / kFlagFile);
    if (c.flag) plant(work_ / kFlagFile, *c.flag);
    // The server's count runs on over all cases, so each case compares against its own starting
    // value.
    const std::size_t before = requests();
    auto r = fetch(/*force=*/false);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    // Suppression is a success holding nothing, not an error; hence the outer result is asserted
    // first and the inner optional is expected to be empty.
    if (c.suppressed) {
      EXPECT_FALSE(*r) << c.what;
      EXPECT_EQ(requests(), before) << c.what << ": no request while the flag is young";
      EXPECT_EQ(file(kFlagFile), c.flag) << c.what << ": a young flag stays";
    } else {
      EXPECT_TRUE(*r) << c.what;
      EXPECT_EQ(requests(), before + 1) << c.what;
      // Without a flag utf8 is false, but the expectation below is false too, as c.flag is empty.
      // "1000" is valid UTF-8 and must be gone afterwards; the bytes FF FE are not, and that file
      // must remain.
      const bool utf8 = c.flag && velq::unicode::valid_utf8(*c.flag);
      EXPECT_EQ(file(kFlagFile).has_value(), c.flag && !utf8)
          << c.what << ": an old flag is deleted, an unreadable one left";
    }
  }
}

TEST_F(FetchTest, force_ignores_a_fresh_flag_and_leaves_it) {
  serve_manifest(manifest("9.0.0", kPkg));
  plant(work_ / kFlagFile, std::to_string(kNow));
  auto r = fetch(true);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(file(kFlagFile), std::to_string(kNow));
}

TEST_F(FetchTest, velq_update_url_must_name_the_built_in_manifest) {
  serve_manifest(manifest("9.0.0", kPkg));
  struct C {
    const char* value;
    const char* error;  // nullptr: accepted and fetched
  } cases[] = {
      {"https://files.test/brelmondix/latest.json", nullptr},
      {"HTTPS://FILES.TEST/brelmondix/latest.json", nullptr},
      {"https://files.test:443/brelmondix/latest.json", nullptr},
      {"", "更新地址无效"},
      {"files.test/brelmondix/latest.json", "更新地址无效"},
      {"https://evil.test/brelmondix/latest.json", "更新地址不受信任"},
      {"https://files.test/brelmondix/other.json", "更新地址不受信任"},
      {"http://files.test/brelmondix/latest.json", "更新地址不受信任"},
      {"https://files.test:8443/brelmondix/latest.json", "更新地址不受信任"},
      {"https://files.test/brelmondix/latest.json?x=1", "更新地址不受信任"},
  };
  for (const auto& c : cases) {
    // An empty value is still a set variable: it is judged as an address and refused as invalid,
    // and does not fall back to the built-in one.
    setenv("VELQ_UPDATE_URL", c.value, 1);
    const std::size_t before = requests();
    auto r = fetch();
    if (!c.error) {
      ASSERT_TRUE(r) << c.value << ": " << r.error();
      EXPECT_EQ(requests(), before + 1) << c.value;
      // The three accepted spellings lead to the same request. Capitals and an explicit :443 must
      // not show up in the Host header.
      EXPECT_EQ(server_->requests().back().target, "/brelmondix/latest.json");
      EXPECT_EQ(server_->requests().back().header("host"), "files.test");
    } else {
      ASSERT_FALSE(r) << c.value;
      EXPECT_EQ(r.error(), c.error) << c.value;
      // An unchanged count shows that a refused address is turned down before anything is sent.
      EXPECT_EQ(requests(), before) << c.value;
    }
  }
}

TEST_F(FetchTest, a_newer_manifest_yields_its_version_notes_and_url_unchanged) {
  // The notes argument is inserted into the manifest as raw JSON, so a text needs its own quotes.
  // The "v" and the trailing blank must not prevent the version from counting as newer, and must
  // come through as they were.
  serve_manifest(manifest("v2.8.0 ", "HTTPS://FILES.TEST/brelmondix/App.zip", "\"修复\""));
  auto r = fetch();
  ASSERT_TRUE(r && *r) << (r ? "nothing" : r.error());
  EXPECT_EQ((*r)->version, "v2.8.0 ");
  EXPECT_EQ((*r)->notes, "修复");
  EXPECT_EQ((*r)->url, "HTTPS://FILES.TEST/brelmondix/App.zip");
}

TEST_F(FetchTest, nothing_to_install_when_not_newer_or_without_a_usable_url) {
  const std::string cases[] = {
      manifest("2.7.1", kPkg),
      manifest("v2.7.1", kPkg),
      manifest("2.7.0.9", kPkg),
      manifest("abc", kPkg),
      R"({"version":"9.0.0"})",
      R"({"version":"9.0.0","platforms":null})",
      R"({"version":"9.0.0","platforms":{"linux-x86_64":{"url":"x"}}})",
      R"({"version":"9.0.0","platforms":{"windows-x86_64":"x"}})",
      R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":5}}})",
      R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":""}}})",
      R"({"version":"9.0.0","platforms":[1]})",
  };
  for (const auto& body : cases) {
    serve_manifest(body);
    auto r = fetch();
    ASSERT_TRUE(r) << body << ": " << r.error();
    EXPECT_FALSE(*r) << body;
  }
  serve_manifest(R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":"https://elsewhere.test/x.exe"}}})");
  // The foreign host is still returned, because this step does not judge the package address.
  // write_update_handoff refuses such an address before it can be stored.
  auto untrusted = fetch();
  ASSERT_TRUE(untrusted && *untrusted) << "the package rule is the hand-off's business";
}

TEST_F(FetchTest, a_missing_notes_key_is_empty_text_and_a_null_notes_an_error) {
  // The bare "u" is enough as an address, since fetching just needs a non-empty text.
  serve_manifest(R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":"u"}}})");
  auto r = fetch();
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->notes, "");
  // Unlike a missing key, an explicit null fails the whole manifest, even though its version and
  // address are good.
  serve_manifest(manifest("9.0.0", kPkg, "null"));
  auto bad = fetch();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("解析更新信息失败: ", 0), 0u) << bad.error();
}

TEST_F(FetchTest, error_statuses_fail_and_a_redirect_is_not_followed) {
  serve_manifest("gone", 404, {{"Content-Type", "text/plain"}});
  auto nf = fetch();
  ASSERT_FALSE(nf);
  EXPECT_EQ(nf.error().rfind("检查更新失败: ", 0), 0u) << nf.error();
  EXPECT_NE(nf.error().find("404"), std::string::npos) << nf.error();

  serve_manifest("", 500);
  EXPECT_EQ(fetch().error().rfind("检查更新失败: ", 0), 0u);

  // Taken after the two failed fetches above, so the difference below counts just the redirect
  // answer.
  const std::size_t before = requests();
  // The redirect target would deliver a valid update, so following it would make the fetch
  // succeed. Instead the empty body of the 302 itself is parsed, which gives a parse error and not
  // a status error.
  serve_manifest("", 302, {{"Location", "https://files.test/elsewhere.json"}});
  server_->on("GET", "/elsewhere.json",
              [](const auto&) { return velq::fakes::Reply{.body = manifest("9.0.0", kPkg)}; });
  auto moved = fetch();
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().rfind("解析更新信息失败: ", 0), 0u) << moved.error();
  EXPECT_EQ(requests(), before + 1);

  serve_manifest(manifest("9.0.0", kPkg), 302, {{"Location", "https://files.test/elsewhere.json"}});
  auto with_body = fetch();
  ASSERT_TRUE(with_body && *with_body) << "a 3xx body is decoded like any other";
}

TEST_F(FetchTest, decodes_the_body_by_its_charset) {
  // The four bytes are the GBK form of the two characters expected below and are not valid UTF-8.
  // Ignoring the charset in the header could not produce that text.
  serve_manifest(std::string(R"({"version":"9.0.0","notes":")") + "\xD0\xDE\xB8\xB4" +
                     R"(","platforms":{"windows-x86_64":{"url":"u"}}})",
                 200, {{"Content-Type", "application/json; charset=GBK"}});
  auto r = fetch();
  ASSERT_TRUE(r && *r) << (r ? "nothing" : r.error());
  EXPECT_EQ((*r)->notes, "修复");
}

TEST_F(FetchTest, bad_input_gives_its_error_text_and_changes_no_file) {
  struct C {
    const char* what;
    // Runs inside the loop and not while the table is built, because the cases change the same
    // server and settings and would otherwise overwrite each other.
    std::function<void()> arrange;
    const char* prefix;
  } cases[] = {
      {"not JSON", [&] { serve_manifest("<html>oops</html>"); }, "解析更新信息失败: "},
      {"version not a text", [&] { serve_manifest(R"({"version":2,"platforms":{}})"); }, "解析更新信息失败: "},
      {"untrusted certificate",
       [&] {
         // The name is right but the issuer is not trusted. The new server has another port, so
         // connect_to must be set again; the trusted CA file in env_.http stays as serve_manifest
         // set it.
         server_ = velq::fakes::FakeServer::start(
                       {.cert = velq::fakes::TestPki::shared().leaf({"files.test"}, velq::fakes::Issuer::untrusted)})
                       .value();
         env_.http.connect_to = {{"files.test", 443, server_->port()}};
       },
       "检查更新失败: "},
      {"wrong host name",
       [&] {
         // The reverse case: the issuer is left at its default and the certificate names another
         // host, so the name check has to fail.
         server_ =
             velq::fakes::FakeServer::start({.cert = velq::fakes::TestPki::shared().leaf({"other.test"})}).value();
         env_.http.connect_to = {{"files.test", 443, server_->port()}};
       },
       "检查更新失败: "},
  };
  serve_manifest("{}");
  for (const auto& c : cases) {
    c.arrange();
    // The directory passed in holds no updater, yet the log must say "startup check" and not
    // "startup stage": these inputs fail before the updater is looked for.
    const bool exit_on_ready = startup_update_check(kApp, root_, env_);
    EXPECT_FALSE(exit_on_ready) << c.what;
    auto log = file(kCheckErrorFile);
    ASSERT_TRUE(log) << c.what;
    EXPECT_NE(log->find(std::string("startup check: ") + c.prefix), std::string::npos) << c.what << ": " << *log;
    EXPECT_FALSE(file(kUrlFile)) << c.what;
    EXPECT_FALSE(file(kVersionFile)) << c.what;
  }
}

TEST_F(FetchTest, never_uses_a_proxy_from_the_environment) {
  serve_manifest(manifest("9.0.0", kPkg));
  auto proxy = velq::fakes::RecordingProxy::start().value();
  // Both spellings are set because HTTP libraries differ in which they read. The server must get
  // the request directly and the proxy must see no connection at all.
  for (const char* var : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
    setenv(var, proxy->url().c_str(), 1);
  auto r = fetch();
  ASSERT_TRUE(r && *r) << (r ? "nothing" : r.error());
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(proxy->connections(), 0u);
}

TEST_F(FetchTest, check_update_logs_a_failure_and_rejects_with_the_same_text) {
  serve_manifest("", 404);
  // No flag file exists yet, so leaving the force argument empty still sends the request and meets
  // the 404.
  auto r = check_update(std::nullopt, kApp, env_);
  ASSERT_FALSE(r);
  auto log = file(kCheckErrorFile);
  ASSERT_TRUE(log);
  // The log and the caller must get the same text; the entry may have something before it,
  // separated by a blank.
  EXPECT_TRUE(log->ends_with(" " + r.error())) << *log;

  plant(work_ / kFlagFile, std::to_string(kNow));
  const std::size_t before = requests();
  auto suppressed = check_update(false, kApp, env_);
  ASSERT_TRUE(suppressed);
  EXPECT_FALSE(*suppressed);
  EXPECT_EQ(requests(), before);
  // The 404 is still being served, so the forced call returns an error. The count below confirms
  // that it did go past the flag.
  EXPECT_FALSE(check_update(true, kApp, env_));
  EXPECT_EQ(requests(), before + 1);
}

TEST_F(FetchTest, startup_check_hands_over_only_with_the_updater_present) {
  serve_manifest(manifest("2.8.0", "https://FILES.test/brelmondix/App_2.8.0.zip"));
  const fs::path without = root_ / "bin-without";
  fs::create_directories(without);
  // The update itself is found; the missing updater stops the next step, and no address may be
  // left behind for a later exit to pick up.
  EXPECT_FALSE(startup_update_check(kApp, without, env_));
  EXPECT_TRUE(file(kCheckErrorFile)->ends_with(" startup stage: updater.exe 不存在，无法安装更新"));
  EXPECT_FALSE(file(kUrlFile));

  const fs::path with = root_ / "bin-with";
  fs::create_directories(with);
  // An empty file will do, since this step just needs the updater to exist and does not start it.
  plant(with / kUpdaterName, "");
  EXPECT_TRUE(startup_update_check(kApp, with, env_));
  EXPECT_EQ(file(kUrlFile), "https://files.test/brelmondix/App_2.8.0.zip");
  EXPECT_EQ(file(kVersionFile), "2.8.0");

  // The successful run above left an address. Without removing it, the check that an untrusted
  // package writes none would fail.
  fs::remove(work_ / kUrlFile);
  serve_manifest(manifest("2.8.0", "https://files.test/elsewhere/App.zip"));
  EXPECT_FALSE(startup_update_check(kApp, with, env_));
  EXPECT_TRUE(file(kCheckErrorFile)->ends_with(" startup stage: 更新地址不受信任"));
  EXPECT_FALSE(file(kUrlFile));

  // The startup check is unforced, so a fresh flag ends it without a request.
  plant(work_ / kFlagFile, std::to_string(kNow));
  const std::size_t before = requests();
  EXPECT_FALSE(startup_update_check(kApp, with, env_));
  EXPECT_EQ(requests(), before);
}

TEST_F(FetchTest, a_local_build_checks_a_loopback_manifest_that_production_refuses) {
  // The fixture does this inside serve_manifest, which this test does not call because it runs a
  // server of its own.
  velq::fakes::ensure_tls();
  auto storage = velq::fakes::FakeServer::start({.cert = velq::fakes::TestPki::shared().leaf({"localhost"})}).value();
  const std::string origin = fmt::format("https://127.0.0.1:{}", storage->port());
  std::string body = manifest(kApp, origin + "/brelmondix/Tessarine_2.7.1.zip");
  // The handler captures body by reference, so assigning a new manifest further down changes the
  // answer without registering again.
  storage->on("GET", "/brelmondix/latest.json", [&](const velq::fakes::RecordedRequest&) {
    return velq::fakes::Reply{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = body};
  });
  // The program reads VELQ_UPDATE_URL as well as its overrides: production judges it by the built-in rule.
  const std::string address = origin + "/brelmondix/latest.json";
  setenv("VELQ_UPDATE_URL", address.c_str(), 1);
  const LocalOverrides overrides{.update_url = address, .ca_file = velq::fakes::TestPki::shared().ca_file()};

  // The overrides are dropped here, but the variable set above is still read and judged against
  // the built-in storage. It is refused before any connection.
  UpdateEnv production = update_env_for(false, overrides);
  auto refused = fetch_update_info(kApp, 5s, 20s, true, production);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "更新地址不受信任");
  EXPECT_EQ(storage->request_count(), 0u);

  // With the same overrides a local build accepts the loopback address. The manifest names the
  // version already installed, so the success holds nothing.
  UpdateEnv local = update_env_for(true, overrides);
  auto current = fetch_update_info(kApp, 5s, 20s, true, local);
  ASSERT_TRUE(current) << current.error();
  EXPECT_FALSE(*current);
  EXPECT_EQ(storage->request_count(), 1u);

  body = manifest("2.8.0", origin + "/brelmondix/Tessarine_2.8.0.zip");
  auto newer = fetch_update_info(kApp, 5s, 20s, true, local);
  ASSERT_TRUE(newer && *newer) << (newer ? "no update" : newer.error());
  // Host and port must come from the same settings as the fetch: the package address carries the
  // server's random port, which the default rule refuses, as the next check shows.
  ASSERT_TRUE(write_update_handoff(work_, **newer, local.file_storage_host, local.storage_port));
  EXPECT_EQ(file(kUrlFile), origin + "/brelmondix/Tessarine_2.8.0.zip");
  // The same package is not trusted for the built-in storage.
  EXPECT_EQ(write_update_handoff(work_, **newer).error(), "更新地址不受信任");

  // Without the extra CA the loopback certificate is not trusted.
  UpdateEnv no_ca = update_env_for(true, {.update_url = address});
  auto untrusted = fetch_update_info(kApp, 5s, 20s, true, no_ca);
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("检查更新失败: ")) << untrusted.error();
  unsetenv("VELQ_UPDATE_URL");
}
