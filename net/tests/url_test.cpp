/*
 * Tests URL parsing by whole-string results, by refusals and by single fields. A table pairs raw
 * input with the exact text href() must give, so parsing and printing are checked together. A
 * second list holds input that must end in an error and not in a repaired URL. The last test reads
 * the fields directly, since a wrong split between two fields could still print the right text.
 */
#include <gtest/gtest.h>

#include "net/url.hpp"

using velq::net::parse_url;

// One case: the raw text for parse_url and the exact href() it must lead to.
struct Norm {
  const char* in;
  const char* href;
};

TEST(Url, normalises_like_a_browser) {
  // "0443" reads as 443 and is dropped as the https default, while 8443 stays. "/a/%2e/%2E%2e/c"
  // loses its "a" because escaped dots count as dots, but "%2f" stays escaped and does not split a
  // segment. "0x7f.1" is 127 in the top byte and 1 in the other three, so it becomes 127.0.0.1.
  const Norm cases[] = {
      {"HTTPS://FILES.Test/brelmondix/latest.json", "https://files.test/brelmondix/latest.json"},
      {"https://files.test:443/a", "https://files.test/a"},
      {"https://files.test:0443/a", "https://files.test/a"},
      {"http://files.test:80/", "http://files.test/"},
      {"wss://h:443/x", "wss://h/x"},
      {"https://files.test:8443/a", "https://files.test:8443/a"},
      {"  https://files.test/a\t/b\n \x01", "https://files.test/a/b"},
      {"https://files.test", "https://files.test/"},
      {"https://files.test?q=1", "https://files.test/?q=1"},
      {"https:\\\\files.test\\a\\b.zip", "https://files.test/a/b.zip"},
      {"https:files.test/a", "https://files.test/a"},
      {"https:///files.test/a", "https://files.test/a"},
      {"https://files.test/a/./b/../c.zip", "https://files.test/a/c.zip"},
      {"https://files.test/a/%2e/%2E%2e/c", "https://files.test/c"},
      {"https://files.test/a/.%2E", "https://files.test/"},
      {"https://files.test/../../x", "https://files.test/x"},
      {"https://files.test/a/..", "https://files.test/"},
      {"https://files.test/a/.", "https://files.test/a/"},
      {"https://files.test/a%2fb%5C.zip", "https://files.test/a%2fb%5C.zip"},
      {"https://files.test/a b\"<>`{}", "https://files.test/a%20b%22%3C%3E%60%7B%7D"},
      {"https://files.test/中", "https://files.test/%E4%B8%AD"},
      {"https://files.test/?a b'#c d`", "https://files.test/?a%20b%27#c%20d%60"},
      {"https://u:p@files.test/", "https://u:p@files.test/"},
      {"https://@files.test/", "https://files.test/"},
      {"https://a@b@files.test/", "https://a%40b@files.test/"},
      {"https://%46iles.test/", "https://files.test/"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://2130706433/", "https://127.0.0.1/"},
      {"https://[0:0:0:0:0:0:0:1]:8443/", "https://[::1]:8443/"},
      {"https://[2001:DB8:0:0:1:0:0:1]/", "https://[2001:db8::1:0:0:1]/"},
      {"https://[::ffff:127.0.0.1]/", "https://[::ffff:7f00:1]/"},
      {"https://files.test/#", "https://files.test/#"},
      {"https://files.test/?", "https://files.test/?"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"foo://Host/a/../b", "foo://Host/b"},
      // File URLs: any two slashes open the (possibly empty) host; without them the host is empty.
      {"file:/\\#x", "file:///#x"},
      {"file:\\/srv/a", "file://srv/a"},
      {"file:/a", "file:///a"},
      {"file:/.//x", "file:////x"},
      {"file:////x", "file:////x"},
      {"file://localhost/a", "file:///a"},
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.in);
    // ASSERT ends the test at the first input that does not parse, because href() below needs a
    // value; a mere mismatch lets the loop go on.
    ASSERT_TRUE(u) << c.in << ": " << u.error();
    EXPECT_EQ(u->href(), c.href) << c.in;
  }
}

TEST(Url, refuses_what_a_browser_refuses) {
  // Several entries are near misses: "files.test%2f" decodes to a slash inside the host, and
  // "files.1" ends in a number, so it would have to be a complete IPv4 address.
  const char* bad[] = {"",
                       "   ",
                       "/brelmondix/latest.json",
                       "files.test/latest.json",
                       "1https://files.test/",
                       "https://",
                       "https://u@/a",
                       "https://files.test:99999/",
                       "https://files.test:44a/",
                       "https://fi les.test/",
                       "https://files%20.test/",
                       "https://files.test%2f/",
                       "https://[::1/",
                       "https://[1:2:3:4:5:6:7:8:9]/",
                       "https://1.2.3.4.5/",
                       "https://256.0.0.1.2/",
                       "https://999.1/",
                       "https://files.1/"};
  for (const char* in : bad) EXPECT_FALSE(parse_url(in)) << "accepted: " << in;
}

TEST(Url, exposes_the_parts_the_rules_read) {
  auto u = parse_url("https://User:Pw@Files.Test:8443/p/q.zip?x=1#f").value();
  EXPECT_EQ(u.scheme, "https");
  EXPECT_EQ(u.username, "User");
  EXPECT_EQ(u.password, "Pw");
  EXPECT_EQ(u.host, "files.test");
  EXPECT_EQ(u.port, 8443);
  EXPECT_EQ(u.path, "/p/q.zip");
  EXPECT_EQ(u.query, "x=1");
  EXPECT_EQ(u.fragment, "f");
  // The request target leaves out the fragment, which stays with the client.
  EXPECT_EQ(u.target(), "/p/q.zip?x=1");

  auto plain = parse_url("https://files.test/a").value();
  // The port is unset when the text gives none; the 443 below comes from the scheme.
  EXPECT_EQ(plain.port, std::nullopt);
  EXPECT_EQ(plain.port_or_default(), 443);
  EXPECT_FALSE(plain.password);
  // Absent is not the same as empty: a lone "?" would give a query that holds an empty string.
  EXPECT_FALSE(plain.query);
  EXPECT_FALSE(plain.fragment);
  EXPECT_TRUE(plain.username.empty());
}
