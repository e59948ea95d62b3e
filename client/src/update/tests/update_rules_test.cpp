/*
 * Pins down the update rules that need no server: reading and comparing versions, judging manifest
 * and package addresses, decoding the manifest, and choosing the storage for local and production
 * builds. Most tests run a table through one function, where a null error or host stands for the
 * accepted or built-in case. The address rules take host and port as arguments, and update_env_for
 * decides which values those are, so the last tests check that both sides agree. Tests that set
 * environment variables clear them again, because the process is shared.
 */
#include <gtest/gtest.h>

#include "update/update_check.hpp"

using namespace velq::update;

// The text is split at dots after leading lower-case v's are removed, and a piece that is not a
// whole number is dropped without failing the rest. Dropping shifts later numbers forward, so
// "1.x.3" reads as 1, 3.
TEST(VersionNumbers, strips_lower_v_and_skips_pieces_that_are_not_numbers) {
  using V = std::vector<std::uint32_t>;
  EXPECT_EQ(parse_version_numbers("1.2.10"), (V{1, 2, 10}));
  EXPECT_EQ(parse_version_numbers("vv1.2"), (V{1, 2}));
  // A capital V is not removed, so the piece "V1" is no number and just the 2 remains.
  EXPECT_EQ(parse_version_numbers("V1.2"), (V{2}));
  EXPECT_EQ(parse_version_numbers("1.x.3"), (V{1, 3}));
  // The third piece is "0-beta" and is dropped whole; its 0 is not kept.
  EXPECT_EQ(parse_version_numbers("1.3.0-beta.1"), (V{1, 3, 1}));
  // A leading plus is accepted, while the empty piece between the two dots and the negative one
  // are dropped.
  EXPECT_EQ(parse_version_numbers("+1.+2..-3"), (V{1, 2}));
  // The first number is the largest that 32 bits hold. One more overflows and is skipped, neither
  // wrapped to 0 nor clamped.
  EXPECT_EQ(parse_version_numbers("4294967295.4294967296"), (V{4294967295u}));
  EXPECT_EQ(parse_version_numbers("abc"), V{});
}

TEST(VersionNumbers, only_a_strictly_greater_list_is_newer) {
  struct C {
    const char* manifest;
    const char* app;
    bool newer;
  } cases[] = {
      {"1.2.10", "1.2.9", true},   {"v1.2.0", "1.2.0", false}, {"1.2.0.1", "1.2.0", true},
      {"1.2.3.0", "1.2.3", false}, {"1.10.0", "1.9.9", true},  {"1.9.9", "1.10.0", false},
      {"2.7.1", "2.7.1", false},   {"abc", "2.7.1", false},    {"3", "2.7.1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(version_newer(c.manifest, c.app), c.newer) << c.manifest << " vs " << c.app;
}

// Scheme, host and extension ignore case, but the folder does not. Dot segments are resolved
// first: a/./b/../App.zip stays inside the folder and passes, ../other leaves it and fails.
// Percent-encoded dots, slashes and backslashes are refused, since a later decoding step could
// read the path differently. Even an empty query after "?" is refused.
TEST(PackageAddress, trusts_only_zip_files_under_the_prefix_on_the_storage_host) {
  const std::string h = "files.test";
  struct C {
    const char* url;
    // Two errors are kept apart: one for text that is no absolute URL, such as a bare path or port
    // 99999, which is beyond 65535, and one for a well-formed URL that breaks the rule.
    const char* error;  // nullptr: trusted
  } cases[] = {
      {"https://files.test/brelmondix/a/App_2.8.0.zip", nullptr},
      {"https://files.test/brelmondix/App.ZIP", nullptr},
      {"HTTPS://FILES.TEST:443/brelmondix/App.Zip", nullptr},
      {"https://files.test/brelmondix/a/./b/../App.zip", nullptr},
      {"https://files.test/brelmondix/App%2Ezip", "更新地址不受信任"},
      {"https://files.test/brelmondix/a%2e%2e/App.zip", "更新地址不受信任"},
      {"https://files.test/brelmondix/..%2f..%2fApp.zip", "更新地址不受信任"},
      {"https://files.test/brelmondix/a%2Fb.zip", "更新地址不受信任"},
      {"https://files.test/brelmondix/a%5Cb.zip", "更新地址不受信任"},
      {"https://files.test/brelmondix/a%5cb.zip", "更新地址不受信任"},
      {"https://files.test/brelmondix/../other/App.zip", "更新地址不受信任"},
      {"https://files.test/Brelmondix/App.zip", "更新地址不受信任"},
      {"https://files.test/other/App.zip", "更新地址不受信任"},
      {"https://files.test/brelmondix/App.msi", "更新地址不受信任"},
      {"https://files.test/brelmondix/App.zip.exe", "更新地址不受信任"},
      {"https://files.test:8443/brelmondix/App.zip", "更新地址不受信任"},
      {"https://files.test:80/brelmondix/App.zip", "更新地址不受信任"},
      {"https://files.test/brelmondix/App.zip?x=1", "更新地址不受信任"},
      {"https://files.test/brelmondix/App.zip?", "更新地址不受信任"},
      {"https://files.test/brelmondix/App.zip#f", "更新地址不受信任"},
      {"https://u@files.test/brelmondix/App.zip", "更新地址不受信任"},
      {"https://:p@files.test/brelmondix/App.zip", "更新地址不受信任"},
      {"http://files.test/brelmondix/App.zip", "更新地址不受信任"},
      {"https://files.test.evil/brelmondix/App.zip", "更新地址不受信任"},
      {"https://evil.test/brelmondix/App.zip", "更新地址不受信任"},
      {"ftp://files.test/brelmondix/App.zip", "更新地址不受信任"},
      {"/brelmondix/App.zip", "更新地址无效"},
      {"https://files.test:99999/brelmondix/App.zip", "更新地址无效"},
      {"", "更新地址无效"},
  };
  for (const auto& c : cases) {
    auto r = check_package_address(c.url, h);
    if (!c.error) {
      // The streamed part is evaluated just when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(r) << c.url << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error(), c.error) << c.url;
    }
  }
}

// The address is parsed before it is compared, so spelling differences vanish: outer whitespace,
// capitals in scheme and host, the default port and "./" are accepted. Path case still matters,
// and a query, fragment or user name is refused.
TEST(ManifestAddress, accepts_only_the_built_in_manifest_in_any_spelling) {
  struct C {
    const char* url;
    const char* error;
  } cases[] = {
      {"https://files.test/brelmondix/latest.json", nullptr},
      {"HTTPS://Files.TEST/brelmondix/latest.json", nullptr},
      {"https://files.test:443/brelmondix/latest.json", nullptr},
      {" https://files.test/brelmondix/./latest.json\n", nullptr},
      {"", "更新地址无效"},
      {"not a url", "更新地址无效"},
      {"https://other.test/brelmondix/latest.json", "更新地址不受信任"},
      {"https://files.test/brelmondix/latest2.json", "更新地址不受信任"},
      {"https://files.test/BRELMONDIX/latest.json", "更新地址不受信任"},
      {"http://files.test/brelmondix/latest.json", "更新地址不受信任"},
      {"https://files.test:8443/brelmondix/latest.json", "更新地址不受信任"},
      {"https://files.test/brelmondix/latest.json?x=1", "更新地址不受信任"},
      {"https://files.test/brelmondix/latest.json#top", "更新地址不受信任"},
      {"https://me@files.test/brelmondix/latest.json", "更新地址不受信任"},
  };
  for (const auto& c : cases) {
    auto r = check_manifest_address(c.url, "files.test");
    if (!c.error) {
      ASSERT_TRUE(r) << c.url << ": " << r.error();
      // The accepted spellings must end up as one canonical address, which is also the one
      // default_manifest_url builds.
      EXPECT_EQ(r->href(), "https://files.test/brelmondix/latest.json");
    } else {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error(), c.error) << c.url;
    }
  }
  EXPECT_EQ(default_manifest_url("files.test"), "https://files.test/brelmondix/latest.json");
}

TEST(Manifest, decodes_the_three_keys_and_names_what_is_wrong) {
  // Outer blanks and an unknown key are ignored, so a manifest may gain keys without breaking this
  // reader. Missing notes become empty text.
  auto m = parse_latest_json(R"(  {"version":"2.8.0","extra":1,"platforms":{"windows-x86_64":{"url":"u"}}}  )");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "2.8.0");
  EXPECT_EQ(m->notes, "");
  ASSERT_TRUE(m->platforms);

  // Part of the message is enough to show which check fired. An array is valid JSON and fails by
  // type, whereas text after the closing brace is a parse error even though the object before it
  // is complete.
  struct C {
    const char* text;
    const char* error_part;
  } bad[] = {
      {R"({"notes":"x"})", "missing field `version`"},
      {R"({"version":"1","notes":null})", "`notes`: invalid type: null"},
      {R"({"version":3})", "`version`: invalid type: integer `3`"},
      {R"(["version"])", "invalid type: sequence"},
      {R"({"version":"1"} x)", "parse error"},
      {"<html>nope</html>", "parse error"},
      {"", "parse error"},
  };
  for (const auto& c : bad) {
    auto r = parse_latest_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << " -> " << r.error();
  }
}

TEST(UpdateInfo, serialises_version_notes_url_in_that_order) {
  // The dumped text is compared as a whole, so a change in key order fails as well as a wrong
  // name.
  EXPECT_EQ(velq::json::dump(to_json({"v2", "n", "u"})), R"({"version":"v2","notes":"n","url":"u"})");
}

TEST(LocalStorage, only_a_local_build_moves_the_storage_to_an_https_loopback_manifest) {
  const std::string ca = "/tmp/local-ca.pem";
  struct C {
    bool local_build;
    const char* url;   // nullptr: no override
    const char* host;  // the storage host decided; nullptr: the built-in one
    // Stays empty when the address names no port, as with localhost, and does not become 443.
    std::optional<std::uint16_t> port;
    // The extra CA is taken over together with the moved storage. A local build whose address is
    // refused must not trust it either.
    bool trusts_ca;
  } cases[] = {
      {false, "https://127.0.0.1:4443/brelmondix/latest.json", nullptr, {}, false},
      {false, nullptr, nullptr, {}, false},
      {true, nullptr, nullptr, {}, false},
      {true, "https://127.0.0.1:4443/brelmondix/latest.json", "127.0.0.1", 4443, true},
      {true, "https://localhost/brelmondix/latest.json", "localhost", {}, true},
      {true, "https://[::1]:9/brelmondix/latest.json", "[::1]", 9, true},
      {true, "http://127.0.0.1:4443/brelmondix/latest.json", nullptr, {}, false},
      {true, "https://127.0.0.1:4443/other/latest.json", nullptr, {}, false},
      {true, "https://files.example:4443/brelmondix/latest.json", nullptr, {}, false},
      {true, "https://127.0.0.2/brelmondix/latest.json", nullptr, {}, false},
      {true, "not a url", nullptr, {}, false},
  };
  for (const auto& c : cases) {
    // The CA is offered in all cases, so its absence from the result is a decision of
    // update_env_for and not a missing input.
    LocalOverrides o{.ca_file = ca};
    if (c.url) o.update_url = c.url;
    const UpdateEnv env = update_env_for(c.local_build, o);
    const std::string label = fmt::format("{} {}", c.local_build ? "local" : "production", c.url ? c.url : "-");
    EXPECT_EQ(env.file_storage_host, c.host ? std::string(c.host) : std::string(kFileStorageHost)) << label;
    EXPECT_EQ(env.storage_port, c.port) << label;
    EXPECT_EQ(env.http.extra_ca_file.has_value(), c.trusts_ca) << label;
    EXPECT_TRUE(env.http.connect_to.empty()) << label;
    // Production passes nothing on; a local build hands every override to the manifest rule.
    EXPECT_EQ(env.manifest_url.has_value(), c.local_build && c.url) << label;
  }
}

TEST(LocalStorage, the_package_rule_follows_the_storage_port) {
  // The port must match exactly once one is given: 4443 passes, while a missing port, which means
  // 443 for https, and 4444 are refused.
  EXPECT_TRUE(check_package_address("https://127.0.0.1:4443/brelmondix/a.zip", "127.0.0.1", 4443));
  EXPECT_EQ(check_package_address("https://127.0.0.1/brelmondix/a.zip", "127.0.0.1", 4443).error(), "更新地址不受信任");
  EXPECT_EQ(check_package_address("https://127.0.0.1:4444/brelmondix/a.zip", "127.0.0.1", 4443).error(),
            "更新地址不受信任");
  // Without a port argument just the https default is accepted, so the address trusted at the top
  // of this test is refused here.
  EXPECT_EQ(check_package_address("https://127.0.0.1:4443/brelmondix/a.zip", "127.0.0.1").error(), "更新地址不受信任");
  // A port other than the default stays in the canonical address; dropping it would send the
  // request to 443.
  EXPECT_EQ(check_manifest_address("https://127.0.0.1:4443/brelmondix/latest.json", "127.0.0.1", 4443)->href(),
            "https://127.0.0.1:4443/brelmondix/latest.json");
}

TEST(LocalStorage, the_command_line_address_wins_over_the_environment) {
  // Both variables are set for the whole table, so a case that falls back shows port 1, and a case
  // won by the command line shows 2 or 3.
  setenv("VELQ_UPDATE_URL", "https://127.0.0.1:1/brelmondix/latest.json", 1);
  setenv("VELQ_LOCAL_CA", "/tmp/ca.pem", 1);
  // The option works as two arguments or joined with "=". With no value after it the environment
  // applies. The first argument is skipped as the program name, so in the last case neither
  // "--update-url" nor "x" is used.
  struct C {
    std::vector<std::string> args;
    const char* url;
  } cases[] = {
      {{"tessarine"}, "https://127.0.0.1:1/brelmondix/latest.json"},
      {{"tessarine", "--update-url", "https://127.0.0.1:2/brelmondix/latest.json"},
       "https://127.0.0.1:2/brelmondix/latest.json"},
      {{"tessarine", "--update-url=https://[::1]:3/brelmondix/latest.json"}, "https://[::1]:3/brelmondix/latest.json"},
      {{"tessarine", "--update-url"}, "https://127.0.0.1:1/brelmondix/latest.json"},
      {{"--update-url", "x"}, "https://127.0.0.1:1/brelmondix/latest.json"},  // the program's own name
  };
  for (const auto& c : cases) {
    const LocalOverrides o = local_overrides_from(c.args);
    EXPECT_EQ(o.update_url, c.url) << fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_EQ(o.ca_file, "/tmp/ca.pem");
  }
  // With the variables gone, both fields must be empty and not hold empty text, since
  // update_env_for treats a present address as an override.
  unsetenv("VELQ_UPDATE_URL");
  unsetenv("VELQ_LOCAL_CA");
  EXPECT_EQ(local_overrides_from({"tessarine"}).update_url, std::nullopt);
  EXPECT_EQ(local_overrides_from({"tessarine"}).ca_file, std::nullopt);
}

TEST(LocalStorage, only_builds_outside_production_mode_are_local) {
  // The build mode is fixed at compile time, so one run covers one mode. The expectations below
  // are written in terms of kLocalBuild to hold in both.
  EXPECT_EQ(kLocalBuild, std::string_view(VELQ_TEST_WEB_MODE) != "production") << VELQ_TEST_WEB_MODE;
  // What the program passes: in production the overrides of this process change nothing.
  setenv("VELQ_UPDATE_URL", "https://127.0.0.1:4443/brelmondix/latest.json", 1);
  // Both variables must be set before process_update_env is called, as the settings it returns are
  // built from them in a local build.
  setenv("VELQ_LOCAL_CA", "/tmp/local-ca.pem", 1);
  const UpdateEnv env = process_update_env();
  // The same address gives opposite results: a local build moves to loopback, production keeps the
  // built-in host and takes no extra CA.
  EXPECT_EQ(env.file_storage_host, kLocalBuild ? "127.0.0.1" : kFileStorageHost);
  EXPECT_EQ(env.http.extra_ca_file.has_value(), kLocalBuild);
  unsetenv("VELQ_UPDATE_URL");
  unsetenv("VELQ_LOCAL_CA");
}
