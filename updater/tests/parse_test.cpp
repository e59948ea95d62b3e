/*
 * Table tests for the updater's pure input functions: the process id and argument list, the
 * package address, and the share of the bar that belongs to the download. They need no files,
 * network or window. Each row gives an input with its exact result, and a refused input gives an
 * empty optional, not a default value.
 */
#include <gtest/gtest.h>

#include "app.hpp"
#include "download.hpp"

using namespace velq::updater;

TEST(UpdaterArgs, pid_accepts_an_optional_plus_and_the_full_32_bit_range_only) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> want;
  };
  // The whole text has to be a number: a space in front or a letter behind refuses it. 4294967296
  // is 2^32 and is refused, not cut down to 0.
  const Case cases[] = {
      {"42", 42u},
      {"+42", 42u},
      {"4294967295", 4294967295u},
      {"0", 0u},
      {"007", 7u},
      {"4294967296", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
      {"++1", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pid(c.text), c.want) << c.text;
}

TEST(UpdaterArgs, needs_five_arguments_and_ignores_a_sixth) {
  const char* four[] = {"updater", "1", "/p", "https://h/x.zip", "1.0"};
  // The count includes the program name, so 5 here means four real arguments.
  EXPECT_FALSE(parse_args(5, four));
  const char* six[] = {"updater", "+7", "", "https://h/x.zip", "v1.0", "/tmp/w", "extra"};
  auto a = parse_args(7, six);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->pid, 7u);
  EXPECT_EQ(a->program, "");
  EXPECT_EQ(a->url, "https://h/x.zip");
  EXPECT_EQ(a->version, "v1.0");
  EXPECT_EQ(a->work_dir, "/tmp/w");
}

TEST(UpdaterPackageAddress, accepts_only_https_with_host_optional_port_and_no_user_part) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    std::uint16_t port;
    const char* path;
  };
  // The scheme is compared with its case. An @ is refused before the first slash but allowed in
  // the path, which also keeps the query and fragment. Colons inside square brackets belong to the
  // host, so only the one after the bracket starts a port.
  const Case cases[] = {
      {"https://files.test/brelmondix/a.zip", true, "files.test", 443, "/brelmondix/a.zip"},
      {"https://files.test", true, "files.test", 443, "/"},
      {"https://files.test:8443/a", true, "files.test", 8443, "/a"},
      {"https://files.test:+8443/a", true, "files.test", 8443, "/a"},
      {"https://files.test/a@b/c.zip?q=1#frag", true, "files.test", 443, "/a@b/c.zip?q=1#frag"},
      {"https://[::1]:9/x", true, "[::1]", 9, "/x"},
      {"https://FILES.test/X", true, "FILES.test", 443, "/X"},
      {"http://files.test/a.zip", false, "", 0, ""},
      {"HTTPS://files.test/a.zip", false, "", 0, ""},
      {"https://user@files.test/a.zip", false, "", 0, ""},
      {"https://files.test:/a", false, "", 0, ""},
      {"https://files.test:65536/a", false, "", 0, ""},
      {"https://files.test:8x/a", false, "", 0, ""},
      {"https://:443/a", false, "", 0, ""},
      {"https:///a", false, "", 0, ""},
      {"https:/", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    auto a = parse_package_address(c.url);
    ASSERT_EQ(a.has_value(), c.ok) << c.url;
    // The host, port and path of a refused row are only fillers.
    if (!a) continue;
    EXPECT_EQ(a->host, c.host) << c.url;
    EXPECT_EQ(a->port, c.port) << c.url;
    EXPECT_EQ(a->path, c.path) << c.url;
  }
}

TEST(UpdaterDownloadPercent, follows_the_length_or_climbs_slowly_without_one) {
  EXPECT_EQ(download_percent(0, 1000), 0);
  EXPECT_EQ(download_percent(500, 1000), 35);
  EXPECT_EQ(download_percent(1000, 1000), 70);
  EXPECT_EQ(download_percent(5000, 1000), 70);                  // more than announced
  // 70 times this count needs more than 32 bits.
  EXPECT_EQ(download_percent(4294967295ull, 4294967295u), 70);  // no overflow in the product
  EXPECT_EQ(download_percent(0, 0), 1);
  EXPECT_EQ(download_percent(1048575, 0), 1);
  // Without a length the values follow 70 × n / (n + 128 MiB), at least 1: 128 MiB gives 35 and 1
  // GiB gives 70 × 1024 / 1152 = 62. The fraction stays below 1, so 70 is not reached.
  EXPECT_EQ(download_percent(128ull << 20, 0), 35);
  EXPECT_EQ(download_percent(1ull << 30, 0), 62);
  EXPECT_EQ(download_percent(~0ull, 0), 69);  // never 70 before the end
}
