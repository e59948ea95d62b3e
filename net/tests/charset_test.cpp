/*
 * Checks charset decoding, finding the charset in the headers, and the error text for a status, on
 * hand-filled responses without any network.
 */
#include <gtest/gtest.h>

#include "net/http.hpp"

using velq::net::decode_charset;
using velq::net::HttpResponse;

TEST(Charset, decodes_the_named_charset_and_defaults_to_utf8) {
  EXPECT_EQ(decode_charset("\xD6\xD0\xCE\xC4", "GBK"), "中文");
  EXPECT_EQ(decode_charset("caf\xE9", "ISO-8859-1"), "café");
  EXPECT_EQ(decode_charset("\xEF\xBB\xBF{}", ""), "{}");  // BOM dropped
  // The literal is split because a hex escape takes in every hex digit that follows, and 'b' is
  // one.
  EXPECT_EQ(decode_charset("a\xFF"
                           "b",
                           "utf-8"),
            "a\xEF\xBF\xBD"
            "b");  // invalid byte replaced
  EXPECT_EQ(decode_charset("ok", "no-such-charset"), "ok");
}

// The parameter name must match in any case, its quotes must go, and another parameter may come
// first.
TEST(Charset, reads_the_charset_parameter_of_the_content_type) {
  HttpResponse r;
  r.headers = {{"Content-Type", "text/plain; format=flowed; Charset=\"gb2312\""}};
  r.body = "\xD6\xD0";
  EXPECT_EQ(r.charset(), "gb2312");
  EXPECT_EQ(r.text(), "中");
  r.headers = {{"content-type", "application/json"}};
  EXPECT_EQ(r.charset(), std::nullopt);
}

TEST(StatusError, names_the_status_only_from_400_to_599) {
  HttpResponse r;
  r.url = "https://files.test/x";
  for (long s : {200L, 302L, 399L, 600L}) {
    r.status = s;
    EXPECT_FALSE(r.status_error()) << s;
  }
  r.status = 404;
  r.reason = "Not Found";
  EXPECT_EQ(*r.status_error(), "HTTP status client error (404 Not Found) for url (https://files.test/x)");
  // With an empty reason, the standard phrase for the status has to fill in.
  r.status = 503;
  r.reason.clear();
  EXPECT_NE(r.status_error()->find("503 Service Unavailable"), std::string::npos);
}
