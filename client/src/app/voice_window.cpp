/*
 * Turns a page's raw call arguments into checked VoiceParams, then passes them on by two routes:
 * stored state that can be read at any time, and an event for pages already listening. Nothing is
 * stored, sent or shown unless validation succeeds. Closing keeps the window itself, blank and
 * hidden, so the next call can reuse it.
 */
#include "app/voice_window.hpp"

#include "app/windows.hpp"
#include "base/unicode.hpp"

namespace velq::app {

namespace {
// Trims; refuses empty, too long (in code points) or control characters, naming the field.
Result<std::string> check_text(std::string_view value, std::string_view name, std::size_t max) {
  std::string_view t = unicode::trim(value);
  if (t.empty()) return Errf("{} 不能为空", name);
  // The limit applies after trimming and counts code points, not bytes: "小明" is 6 bytes in UTF-8
  // but counts as 2.
  if (unicode::code_points(t) > max) return Errf("{} 超出长度限制", name);
  if (unicode::has_control(t)) return Errf("{} 包含非法控制字符", name);
  return std::string(t);
}
}  // namespace

Result<VoiceParams> validate_voice_params(const OpenVoiceArgs& a) {
  VoiceParams p;
  p.channel = TRY(check_text(a.channel, "channel", 256));
  p.partner_name = TRY(check_text(a.partner_name, "partner_name", 200));
  if (a.speaker) p.speaker = TRY(check_text(*a.speaker, "speaker", 32));
  // A blank avatar URL counts as absent, whereas a blank speaker above is refused.
  if (a.peer_avatar_url && !unicode::trim(*a.peer_avatar_url).empty())
    p.peer_avatar_url = TRY(check_text(*a.peer_avatar_url, "peer_avatar_url", 1000));
  if (a.order_id && *a.order_id == 0) return Err("order_id 必须为正数");
  if (a.trial_session_id && *a.trial_session_id == 0) return Err("trial_session_id 必须为正数");
  // Zero ids were refused above, so an id present here is non-zero; either one is enough.
  if (a.auto_share_screen.value_or(false) && !a.order_id && !a.trial_session_id)
    return Err("启用屏幕共享必须提供会话标识");
  // Compares the trimmed copy, so " user " passes; case must match exactly.
  if (p.speaker && *p.speaker != "user" && *p.speaker != "companion") return Err("speaker 参数非法");
  std::uint32_t secs = a.trial_seconds.value_or(0);
  // Absent and 0 both mean 180 seconds; 86400 is still accepted, 86401 is refused.
  if (secs == 0) secs = 180;
  if (secs > 86400) return Err("trial_seconds 超出有效范围");
  p.trial_seconds = secs;
  p.is_trial = a.is_trial.value_or(false);
  p.order_id = a.order_id;
  p.trial_session_id = a.trial_session_id;
  p.auto_share_screen = a.auto_share_screen.value_or(false);
  return p;
}

Result<void> emit_voice_params(shell::AppHandle& app, const VoiceParams& params) {
  return app.emit_all(kVoiceParamsEvent, json::dump(OJson(params)));
}

Result<void> emit_voice_closed(shell::AppHandle& app) { return app.emit_all(kVoiceClosedEvent, "null"); }

Result<void> open_voice_window(shell::AppHandle& app, VoiceParamsState& state, const OpenVoiceArgs& args) {
  VoiceParams p = TRY(validate_voice_params(args));
  // Stored before the event and the window, so a page that loads too late for the event can still
  // read the parameters. They stay stored even if the window calls below fail, since those results
  // are dropped.
  state.set(p);
  (void)emit_voice_params(app, p);
  if (auto w = app.get_window(kVoiceLabel)) {
    (void)w->navigate(app.page_url(kVoicePage));
    (void)w->set_inner_size(p.is_trial ? shell::Size{320, 480} : shell::Size{340, 210});
    (void)w->show();
  } else {
    (void)app.build_window(voice_window_spec(true));
  }
  return {};
}

std::optional<VoiceParams> get_voice_params(VoiceParamsState& state) { return state.get(); }

bool reset_voice_window(shell::AppHandle& app) {
  auto w = app.get_window(kVoiceLabel);
  if (!w) return false;
  (void)w->navigate("about:blank");
  (void)w->hide();
  return true;
}

void close_voice_window(shell::AppHandle& app) {
  // A hidden window still exists, so closing twice sends the event twice; without a window nothing
  // is sent.
  if (reset_voice_window(app)) (void)emit_voice_closed(app);
}

}  // namespace velq::app
