/*
 * Tests the voice window from two sides: the parameter check called directly, and the open, read
 * and close commands sent through the fixture's app. An accepted open leaves traces the tests
 * compare: the stored parameters, a voice-params event and the operations recorded by the fake
 * window. These records add up within a test, so expected counts and indexes depend on the calls
 * before them.
 */
#include <gtest/gtest.h>

#include "app/voice_window.hpp"
#include "fixture.hpp"

using namespace velq;
using namespace velq::app;
using shell::Reply;

namespace {
// Repeats the whole string, so a multi-byte character counts once per round: repeat("频", 256) is
// 256 characters but 768 bytes.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
}  // namespace

TEST(VoiceParamsCheck, applies_the_checks_in_order_with_their_texts) {
  struct Case {
    const char* what;
    OpenVoiceArgs args;
    std::string expected;  // error text, or "ok"
  };
  // Fills in a valid channel and partner only when both are empty, so a row such as {.speaker =
  // "User"} gets past those checks and fails on its speaker alone. A row that sets either one
  // keeps both as written.
  auto base = [](OpenVoiceArgs a) {
    if (a.channel.empty() && a.partner_name.empty()) {
      a.channel = "c";
      a.partner_name = "p";
    }
    return a;
  };
  // Some limits are tested on both sides: 256 characters pass and 257 fail, 86400 seconds pass and
  // 86401 fail. The 768-byte Chinese channel passes, so length is counted in characters. The last
  // row has two faults and fixes which check reports first.
  const std::vector<Case> cases = {
      {"256 ascii", base({.channel = repeat("a", 256), .partner_name = "p"}), "ok"},
      {"257 ascii", base({.channel = repeat("a", 257), .partner_name = "p"}), "channel 超出长度限制"},
      {"256 chinese", base({.channel = repeat("频", 256), .partner_name = "p"}), "ok"},
      {"blank channel", base({.channel = " \u3000 ", .partner_name = "p"}), "channel 不能为空"},
      {"inner line feed", base({.channel = "c", .partner_name = "a\nb"}), "partner_name 包含非法控制字符"},
      {"inner tab", base({.channel = "c", .partner_name = "a\tb"}), "partner_name 包含非法控制字符"},
      {"edge tab trimmed", base({.channel = "c", .partner_name = "\tab\n"}), "ok"},
      {"nbsp inside", base({.channel = "c", .partner_name = "a\u00a0b"}), "ok"},
      {"201 partner", base({.channel = "c", .partner_name = repeat("x", 201)}), "partner_name 超出长度限制"},
      {"speaker User", base({.speaker = "User"}), "speaker 参数非法"},
      {"speaker empty", base({.speaker = ""}), "speaker 不能为空"},
      {"speaker too long", base({.speaker = repeat("u", 33)}), "speaker 超出长度限制"},
      {"avatar too long", base({.peer_avatar_url = repeat("h", 1001)}), "peer_avatar_url 超出长度限制"},
      {"order 0 with session", base({.order_id = 0u, .trial_session_id = 5u}), "order_id 必须为正数"},
      {"session 0", base({.trial_session_id = 0u}), "trial_session_id 必须为正数"},
      {"share without ids", base({.auto_share_screen = true}), "启用屏幕共享必须提供会话标识"},
      {"share with order", base({.order_id = 1u, .auto_share_screen = true}), "ok"},
      {"86400 s", base({.trial_seconds = 86400u}), "ok"},
      {"86401 s", base({.trial_seconds = 86401u}), "trial_seconds 超出有效范围"},
      {"earlier step wins", base({.channel = " ", .partner_name = "p", .speaker = "bad"}), "channel 不能为空"},
  };
  for (const auto& c : cases) {
    auto r = validate_voice_params(c.args);
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.expected) << c.what;
  }
  // Dereferencing needs a successful result. Accepted text comes back trimmed, and a blank avatar
  // address becomes absent where a blank channel is an error.
  auto p = *validate_voice_params(
      base({.channel = " ch ", .partner_name = "p", .speaker = " user ", .peer_avatar_url = "  "}));
  EXPECT_EQ(p.channel, "ch");
  EXPECT_EQ(p.speaker, "user");
  EXPECT_EQ(p.peer_avatar_url, std::nullopt);
  EXPECT_EQ(p.trial_seconds, 180u);
  // An explicit 0 is accepted and gives the same 180 seconds as leaving the field out.
  EXPECT_EQ(validate_voice_params(base({.trial_seconds = 0u}))->trial_seconds, 180u);
}

TEST(VoiceWindow, open_stores_emits_reloads_resizes_and_shows) {
  test::AppFixture f;
  EXPECT_EQ(f->invoke("main", "get_voice_params"), Reply::json_text("null"));
  Reply r = f->invoke(
      "main", "open_voice_window",
      Json{{"channel", "ch"}, {"partnerName", "小红"}, {"isTrial", true}, {"orderId", 7}, {"speaker", nullptr}});
  ASSERT_EQ(r, Reply::json_text("null"));
  const std::string params =
      R"({"channel":"ch","partner_name":"小红","is_trial":true,"trial_seconds":180,"order_id":7,"speaker":null,"trial_session_id":null,"auto_share_screen":false,"peer_avatar_url":null})";
  EXPECT_EQ(f->invoke("voice", "get_voice_params"), Reply::json_text(params));
  EXPECT_EQ(f.emitted("voice-params"), std::vector<std::string>{params});
  auto voice = f->fake_window("voice");
  // The fixture already has a voice window, so opening reuses it and shows it last, after page and
  // size are set.
  EXPECT_EQ(voice->ops(), (std::vector<std::string>{"navigate velq://localhost/voice.html", "size 320x480", "show"}));
  // Not a trial: the ordinary size.
  f->invoke("main", "open_voice_window", Json{{"channel", "ch"}, {"partnerName", "p"}, {"isTrial", nullptr}});
  // Each accepted open adds three operations: the first fills indexes 0 to 2, so 4 is the size
  // step of the second.
  EXPECT_EQ(voice->ops()[4], "size 340x210");
  // A refused call changes nothing.
  EXPECT_EQ(f->invoke("main", "open_voice_window", Json{{"channel", "ch"}, {"partnerName", "p"}, {"orderId", 0}}),
            Reply::error("order_id 必须为正数"));
  EXPECT_EQ(voice->ops().size(), 6u);
  EXPECT_EQ(f.emitted("voice-params").size(), 2u);
}

TEST(VoiceWindow, close_blanks_and_hides_and_keeps_the_last_params) {
  test::AppFixture f;
  f->invoke("main", "open_voice_window", Json{{"channel", "ch"}, {"partnerName", "p"}});
  EXPECT_EQ(f->invoke("voice", "close_voice_window"), Reply::json_text("null"));
  // Closing an already hidden window still succeeds and emits again, hence the two events below.
  EXPECT_EQ(f->invoke("voice", "close_voice_window"), Reply::json_text("null"));
  EXPECT_EQ(f.emitted("voice-closed"), (std::vector<std::string>{"null", "null"}));
  auto voice = f->fake_window("voice");
  EXPECT_FALSE(voice->visible());
  EXPECT_EQ(voice->current_url(), "about:blank");
  EXPECT_NE(f->invoke("voice", "get_voice_params").text, "null");
  // Without the window: nothing is emitted; the next open creates it visible at 340 x 210.
  voice->destroy();
  f->pump();
  f->clear_emitted();
  EXPECT_EQ(f->invoke("main", "close_voice_window"), Reply::json_text("null"));
  EXPECT_TRUE(f.emitted("voice-closed").empty());
  f->invoke("main", "open_voice_window", Json{{"channel", "ch"}, {"partnerName", "p"}, {"isTrial", true}});
  auto again = f->fake_window("voice");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->visible());
  // isTrial is true here, yet the creation size is 340x210; the trial size 320x480 is expected
  // above as a resize of an existing window.
  EXPECT_EQ(again->spec().inner, (shell::Size{340, 210}));
}

// Each refused request still emits voice-closed, so two attempts give two events while the window
// stays in existence.
TEST(VoiceWindow, a_system_close_request_never_closes_it) {
  test::AppFixture f;
  EXPECT_FALSE(f->user_close("voice"));
  EXPECT_FALSE(f->user_close("voice"));
  EXPECT_TRUE(f->fake_window("voice"));
  EXPECT_EQ(f.emitted("voice-closed").size(), 2u);
}
