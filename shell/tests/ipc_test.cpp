/*
 * Pins down the functions that sit between a page's request and a shell command, calling each
 * directly with literal input, so no window or server is needed. On the request side these pick
 * the command name, judge the caller, decode the body and cut a byte range; on the reply side they
 * encode a result either as a body with a kind header or as tagged text. Several return nested
 * results, where the outer and inner layers mean different things, so the tests check the outer
 * one before dereferencing. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "shell/ipc.hpp"
#include "shell/page_message.hpp"
#include "shell/tests/test_context.hpp"

using namespace velq;
using namespace velq::shell;

// Only the part after the last dot of the final path segment counts, without regard to case. So
// "/dir.d/file" has no extension, and it gets the same octet-stream fallback as an unknown or
// empty one.
TEST(Mime, chooses_the_content_type_by_extension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/app-1a2b.js", "text/javascript"},
      {"/assets/app.CSS", "text/css"},
      {"/logo.png", "image/png"},
      {"/a.jpg", "image/jpeg"},
      {"/a.jpeg", "image/jpeg"},
      {"/pay/alipay.svg", "image/svg+xml"},
      {"/sounds/kill.mp3", "audio/mpeg"},
      {"/m/model.json", "application/json"},
      {"/notes.txt", "text/plain"},
      {"/models/x.moc3", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
  };
  for (auto [path, mime] : cases) EXPECT_EQ(mime_for_path(path), mime) << path;
  // The charset is added for HTML but not for an image, whose type passes through unchanged.
  EXPECT_EQ(content_type_header("text/html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_header("image/png"), "image/png");
}

// Three outcomes are kept apart: an empty optional means the path is not a command path, an inner
// error means it is one but malformed, and an inner value is the decoded name. The bare prefix
// without its closing slash falls in the first group.
TEST(IpcPath, reads_the_percent_encoded_command_name_from_the_reserved_path) {
  EXPECT_FALSE(ipc_command("/index.html").has_value());
  EXPECT_FALSE(ipc_command("/__velq_ipc__").has_value());
  auto plain = ipc_command("/__velq_ipc__/save_message");
  ASSERT_TRUE(plain && *plain);
  EXPECT_EQ(**plain, "save_message");
  auto plugin = ipc_command("/__velq_ipc__/plugin%3Awindow%7Cis_maximized");
  ASSERT_TRUE(plugin && *plugin);
  EXPECT_EQ(**plugin, "plugin:window|is_maximized");
  auto utf8 = ipc_command("/__velq_ipc__/%E4%BD%A0%20x");
  ASSERT_TRUE(utf8 && *utf8);
  EXPECT_EQ(**utf8, "你 x");
  // In turn: no name, a cut-off escape, a non-hex escape, an encoded NUL, a second path segment
  // and a query. The outer value must be present for each, so that a malformed command is refused
  // rather than looked up as an ordinary page.
  for (const char* bad : {"/__velq_ipc__/", "/__velq_ipc__/a%2", "/__velq_ipc__/a%zz", "/__velq_ipc__/a%00",
                          "/__velq_ipc__/a/b", "/__velq_ipc__/a?x=1"}) {
    auto r = ipc_command(bad);
    ASSERT_TRUE(r.has_value()) << bad;
    EXPECT_FALSE(*r) << bad;
  }
}

// One request as three checks see it, with a null origin or referer standing for an absent header.
// The checks read different parts: invoke uses all three inputs, page ignores the view, and asset
// ignores the Referer.
struct CallerCase {
  const char* rule;
  const char* view;
  const char* origin;
  const char* referer;
  bool invoke, page, asset;
};

TEST(IpcCaller, each_scheme_serves_only_requests_that_name_our_pages) {
  const char* ours = "velq://localhost/index.html";
  const CallerCase cases[] = {
      {"our fetch: no Origin, our Referer", ours, nullptr, "velq://localhost/index.html", true, true, false},
      {"our CORS request", "velq://localhost/login.html#x", "velq://localhost", nullptr, true, true, true},
      {"our CORS request with a Referer", ours, "velq://localhost", "velq://localhost/a.css", true, true, true},
      {"a plain load naming nobody (image, media)", ours, nullptr, nullptr, false, true, false},
      {"a cross-origin frame's no-cors fetch", ours, nullptr, "http://127.0.0.1:4000/attack", false, false, false},
      {"a data: frame's fetch", ours, nullptr, "data:text/html,x", false, false, false},
      {"a sandboxed srcdoc frame's fetch", ours, nullptr, "about:srcdoc", false, false, false},
      {"an opaque origin's form post", ours, "null", nullptr, false, false, false},
      {"a foreign origin", ours, "https://captcha.example.com", nullptr, false, false, false},
      {"a foreign origin with our Referer", ours, "https://evil.example", "velq://localhost/", false, false, false},
      {"our origin with a port", ours, "velq://localhost:80", nullptr, false, false, false},
      {"a look-alike Referer", ours, nullptr, "velq://localhost.evil.com/", false, false, false},
      {"the origin alone as Referer", ours, nullptr, "velq://localhost", false, false, false},
      {"a foreign top page", "https://pay.example.com/", "velq://localhost", nullptr, false, true, false},
      {"about:blank", "about:blank", nullptr, "velq://localhost/index.html", false, true, false},
      {"a look-alike view", "velq://localhost.evil.com/", "velq://localhost", nullptr, false, true, false},
      {"no view URI", "", "velq://localhost", nullptr, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(invoke_caller_allowed(c.view, c.origin, c.referer), c.invoke);
    EXPECT_EQ(page_load_allowed(c.origin, c.referer), c.page);
    EXPECT_EQ(asset_caller_allowed(c.view, c.origin), c.asset);
  }
}

// The result has two layers: an error refuses the request, an empty optional means send the whole
// body, and a range has both ends inclusive.
TEST(IpcRange, a_single_byte_range_is_served_and_one_past_the_end_is_refused) {
  using R = std::optional<ByteRange>;
  // With 16509 bytes the last index is 16508. A suffix of 500 starts at 16509 - 500 = 16009, a
  // suffix longer than the body starts at 0, and an end past the body is cut to 16508.
  const std::pair<const char*, R> served[] = {
      {"bytes=0-1445", ByteRange{0, 1445}},
      {"bytes=100-", ByteRange{100, 16508}},
      {"bytes=-500", ByteRange{16009, 16508}},
      {"bytes=-99999", ByteRange{0, 16508}},
      {"bytes=16000-99999", ByteRange{16000, 16508}},
      {" bytes= 5 - 9 ", ByteRange{5, 9}},
      {"bytes=16508-", ByteRange{16508, 16508}},
      // Read whole: another unit, several ranges, malformed or reversed ones.
      {"items=0-5", std::nullopt},
      {"bytes=0-1,5-6", std::nullopt},
      {"bytes=a-5", std::nullopt},
      {"bytes=9-5", std::nullopt},
      {"bytes=-", std::nullopt},
      {"bytes=5", std::nullopt},
      {"bytes=99999999999999999999-", std::nullopt},
  };
  for (const auto& [header, want] : served) {
    SCOPED_TRACE(header);
    auto r = byte_range(header, 16509);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, want);
  }
  EXPECT_EQ(byte_range(nullptr, 10).value(), std::nullopt);
  // A start at or beyond the length is refused, as is a suffix of zero bytes, which selects
  // nothing. Contrast "bytes=16508-" above, which still yields the last byte.
  for (const char* header : {"bytes=16509-", "bytes=20000-30000", "bytes=-0"}) {
    SCOPED_TRACE(header);
    EXPECT_FALSE(byte_range(header, 16509));
  }
  // An empty body has no first byte, so even a start of 0 lies past its end.
  EXPECT_FALSE(byte_range("bytes=0-", 0));
}

TEST(IpcBody, is_decoded_by_its_content_type_and_refused_when_malformed) {
  auto j = decode_invoke_body("application/json", R"({"text":"中文"})");
  ASSERT_TRUE(j);
  EXPECT_EQ(std::get<Json>(*j)["text"], "中文");
  // The media type is matched without regard to case, and its parameters are ignored.
  auto j2 = decode_invoke_body("Application/JSON; charset=UTF-8", "[1]");
  ASSERT_TRUE(j2);
  // The explicit length is needed because the literal starts with a NUL, which would otherwise end
  // the string at once.
  auto b = decode_invoke_body("application/octet-stream", std::string("\0\1\2", 3));
  ASSERT_TRUE(b);
  EXPECT_EQ(std::get<Bytes>(*b), (Bytes{0, 1, 2}));
  auto empty = decode_invoke_body("application/octet-stream", "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(std::get<Bytes>(*empty).empty());
  auto bad = decode_invoke_body("application/json", "{nope");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid JSON body: ")) << bad.error();
  // An empty body is valid as bytes but not as JSON, which needs at least one value.
  EXPECT_FALSE(decode_invoke_body("application/json", ""));
  // The declared type decides, not the content: "{}" would parse, yet it is refused under another
  // type or none.
  EXPECT_FALSE(decode_invoke_body("text/plain;charset=UTF-8", "{}"));
  EXPECT_FALSE(decode_invoke_body("", "{}"));
}

TEST(IpcBody, a_taken_body_keeps_the_json_text_as_sent_and_moves_bytes) {
  const std::string text = R"({"a":1,"a":2})";  // a key given twice: only the text shows it
  auto j = take_invoke_body("application/json", Bytes(text.begin(), text.end()));
  ASSERT_TRUE(j);
  EXPECT_EQ(j->text, text);
  // The parsed value keeps the last of the duplicate keys, so the first is visible only in the
  // text.
  EXPECT_EQ(std::get<Json>(j->body)["a"], 2);
  Bytes big(1 << 16, 7);
  // Saved before the move, because afterwards `big` no longer holds the buffer to compare with.
  const auto* data = big.data();
  auto b = take_invoke_body("application/octet-stream", std::move(big));
  ASSERT_TRUE(b);
  EXPECT_EQ(std::get<Bytes>(b->body).data(), data);  // the same buffer, not a copy
  EXPECT_TRUE(b->text.empty());
  EXPECT_FALSE(take_invoke_body("application/json", Bytes{'{'}));
}

TEST(IpcReply, kinds_are_told_apart_by_header_and_errors_travel_as_json_strings) {
  EXPECT_EQ(result_header_value(Reply::Kind::Json), "json");
  EXPECT_EQ(result_header_value(Reply::Kind::Bytes), "bytes");
  EXPECT_EQ(result_header_value(Reply::Kind::Error), "error");
  // An error is quoted and escaped as a JSON string, while JSON text and bytes go out as they are.
  EXPECT_EQ(reply_body(Reply::error("保存消息失败: \"x\"")), R"("保存消息失败: \"x\"")");
  EXPECT_EQ(reply_body(Reply::json_text("null")), "null");
  EXPECT_EQ(reply_body(Reply::binary({0, 255})), std::string("\0\xff", 2));
}

#include "shell/accelerator.hpp"

// Modifier names match in any case and have aliases, and key names are mapped to GTK's own, as
// ArrowUp to Up and Enter to Return.
TEST(Accelerator, converts_shortcut_texts_to_gtk_accelerators) {
  const std::pair<const char*, const char*> ok[] = {
      {"CommandOrControl+Shift+K", "<Control><Shift>K"},
      {"ctrl+alt+k", "<Control><Alt>K"},
      {"Alt+F4", "<Alt>F4"},
      {"Super+Space", "<Super>space"},
      {"CmdOrCtrl+1", "<Control>1"},
      {"Shift+ArrowUp", "<Shift>Up"},
      {"F12", "F12"},
      {"Control + Enter", "<Control>Return"},
  };
  for (auto [in, out] : ok) {
    auto r = to_gtk_accelerator(in);
    ASSERT_TRUE(r) << in << ": " << r.error();
    EXPECT_EQ(*r, out) << in;
  }
  // Exactly one known key must end the text. "Ctrl++" fails because plus is the separator and
  // leaves an empty part.
  for (const char* bad : {"", "Ctrl+", "+K", "Hyper+K", "Ctrl+F25", "Ctrl+Nope", "Ctrl++"})
    EXPECT_FALSE(to_gtk_accelerator(bad)) << bad;
}

// Only the first two line breaks split the text; the rest, further breaks included, is the
// command.
TEST(PageMessage, splits_key_arguments_and_command_and_refuses_what_lacks_a_key) {
  struct Case {
    std::string_view text;
    bool ok;
    std::string_view key, json, command;
  };
  const Case cases[] = {
      {"k1\n{\"a\":1}\necho", true, "k1", "{\"a\":1}", "echo"},
      {"k1\n{}\nplugin:app|version", true, "k1", "{}", "plugin:app|version"},
      {"k1\n{}\nodd\nname", true, "k1", "{}", "odd\nname"},  // a command may hold line breaks
      {"k1\n\necho", true, "k1", "", "echo"},                // empty arguments reach the JSON reader
      {"\n{}\necho", false, "", "", ""},                     // empty key
      {"{}", false, "", "", ""},
      {"k1\n{}", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto m = split_page_message(c.text);
    ASSERT_EQ(m.has_value(), c.ok);
    // A refused message has no fields, so dereferencing it below would be invalid.
    if (!m) continue;
    EXPECT_EQ(m->key, c.key);
    EXPECT_EQ(m->json, c.json);
    EXPECT_EQ(m->command, c.command);
  }
}

TEST(PageMessage, keys_are_fresh_hex_and_compared_whole) {
  std::string a = new_page_key(), b = new_page_key();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(same_key(a, a));
  EXPECT_FALSE(same_key(a, b));
  // A matching prefix of 31 characters is not enough; lengths must agree too.
  EXPECT_FALSE(same_key(a, a.substr(0, 31)));
  EXPECT_FALSE(same_key("", a));
}

// The first character gives the kind: j for JSON, e for an error, b for bytes. Unlike the header
// form, an error's text follows unquoted here.
TEST(PageMessage, replies_are_tagged_by_kind) {
  EXPECT_EQ(encode_page_reply(Reply::json_text(R"({"a":"你好"})")), R"(j{"a":"你好"})");
  EXPECT_EQ(encode_page_reply(Reply::error("保存消息失败")), "e保存消息失败");
  EXPECT_EQ(byte_reply_text("abc"), "babc");
  EXPECT_EQ(reply_token("/__velq_reply__/abc"), std::optional<std::string_view>("abc"));
  EXPECT_EQ(reply_token("/__velq_ipc__/abc"), std::nullopt);
}
