#include <gtest/gtest.h>

#include "shell/ipc.hpp"
#include "shell/page_message.hpp"
#include "shell/tests/test_context.hpp"

using namespace velq;
using namespace velq::shell;

TEST(Mime, chooses_the_content_type_by_extension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},         {"/assets/app-1a2b.js", "text/javascript"},
      {"/assets/app.CSS", "text/css"},      {"/logo.png", "image/png"},
      {"/a.jpg", "image/jpeg"},             {"/a.jpeg", "image/jpeg"},
      {"/pay/alipay.svg", "image/svg+xml"}, {"/sounds/kill.mp3", "audio/mpeg"},
      {"/m/model.json", "application/json"}, {"/notes.txt", "text/plain"},
      {"/models/x.moc3", "application/octet-stream"}, {"/noext", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},    {"/trailing.", "application/octet-stream"},
  };
  for (auto [path, mime] : cases) EXPECT_EQ(mime_for_path(path), mime) << path;
  EXPECT_EQ(content_type_header("text/html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_header("image/png"), "image/png");
}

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
  for (const char* bad : {"/__velq_ipc__/", "/__velq_ipc__/a%2", "/__velq_ipc__/a%zz", "/__velq_ipc__/a%00",
                          "/__velq_ipc__/a/b", "/__velq_ipc__/a?x=1"}) {
    auto r = ipc_command(bad);
    ASSERT_TRUE(r.has_value()) << bad;
    EXPECT_FALSE(*r) << bad;
  }
}

TEST(IpcOrigin, only_our_pages_without_a_foreign_origin_may_invoke) {
  EXPECT_TRUE(caller_allowed("velq://localhost/index.html", nullptr));
  EXPECT_TRUE(caller_allowed("velq://localhost/login.html#x", "velq://localhost"));
  EXPECT_FALSE(caller_allowed("velq://localhost/index.html", "https://captcha.example.com"));
  EXPECT_FALSE(caller_allowed("velq://localhost/index.html", "null"));
  EXPECT_FALSE(caller_allowed("velq://localhost/index.html", "velq://localhost:80"));
  EXPECT_FALSE(caller_allowed("https://pay.example.com/", nullptr));
  EXPECT_FALSE(caller_allowed("about:blank", nullptr));
  EXPECT_FALSE(caller_allowed("velq://localhost.evil.com/", nullptr));
  EXPECT_FALSE(caller_allowed("velq://localhost", nullptr));
  EXPECT_FALSE(caller_allowed("", nullptr));
}

TEST(IpcBody, is_decoded_by_its_content_type_and_refused_when_malformed) {
  auto j = decode_invoke_body("application/json", R"({"text":"中文"})");
  ASSERT_TRUE(j);
  EXPECT_EQ(std::get<Json>(*j)["text"], "中文");
  auto j2 = decode_invoke_body("Application/JSON; charset=UTF-8", "[1]");
  ASSERT_TRUE(j2);
  auto b = decode_invoke_body("application/octet-stream", std::string("\0\1\2", 3));
  ASSERT_TRUE(b);
  EXPECT_EQ(std::get<Bytes>(*b), (Bytes{0, 1, 2}));
  auto empty = decode_invoke_body("application/octet-stream", "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(std::get<Bytes>(*empty).empty());
  auto bad = decode_invoke_body("application/json", "{nope");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid JSON body: ")) << bad.error();
  EXPECT_FALSE(decode_invoke_body("application/json", ""));
  EXPECT_FALSE(decode_invoke_body("text/plain;charset=UTF-8", "{}"));
  EXPECT_FALSE(decode_invoke_body("", "{}"));
}

TEST(IpcReply, kinds_are_told_apart_by_header_and_errors_travel_as_json_strings) {
  EXPECT_EQ(result_header_value(Reply::Kind::Json), "json");
  EXPECT_EQ(result_header_value(Reply::Kind::Bytes), "bytes");
  EXPECT_EQ(result_header_value(Reply::Kind::Error), "error");
  EXPECT_EQ(reply_body(Reply::error("保存消息失败: \"x\"")), R"("保存消息失败: \"x\"")");
  EXPECT_EQ(reply_body(Reply::json_text("null")), "null");
  EXPECT_EQ(reply_body(Reply::binary({0, 255})), std::string("\0\xff", 2));
}

#include "shell/accelerator.hpp"

TEST(Accelerator, converts_shortcut_texts_to_gtk_accelerators) {
  const std::pair<const char*, const char*> ok[] = {
      {"CommandOrControl+Shift+K", "<Control><Shift>K"}, {"ctrl+alt+k", "<Control><Alt>K"},
      {"Alt+F4", "<Alt>F4"},                             {"Super+Space", "<Super>space"},
      {"CmdOrCtrl+1", "<Control>1"},                     {"Shift+ArrowUp", "<Shift>Up"},
      {"F12", "F12"},                                    {"Control + Enter", "<Control>Return"},
  };
  for (auto [in, out] : ok) {
    auto r = to_gtk_accelerator(in);
    ASSERT_TRUE(r) << in << ": " << r.error();
    EXPECT_EQ(*r, out) << in;
  }
  for (const char* bad : {"", "Ctrl+", "+K", "Hyper+K", "Ctrl+F25", "Ctrl+Nope", "Ctrl++"})
    EXPECT_FALSE(to_gtk_accelerator(bad)) << bad;
}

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
  EXPECT_FALSE(same_key(a, a.substr(0, 31)));
  EXPECT_FALSE(same_key("", a));
}

TEST(PageMessage, replies_are_tagged_by_kind) {
  EXPECT_EQ(encode_page_reply(Reply::json_text(R"({"a":"你好"})")), R"(j{"a":"你好"})");
  EXPECT_EQ(encode_page_reply(Reply::error("保存消息失败")), "e保存消息失败");
  EXPECT_EQ(byte_reply_text("abc"), "babc");
  EXPECT_EQ(reply_token("/__velq_reply__/abc"), std::optional<std::string_view>("abc"));
  EXPECT_EQ(reply_token("/__velq_ipc__/abc"), std::nullopt);
}
