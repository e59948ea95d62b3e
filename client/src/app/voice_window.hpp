// The voice-call window: `open_voice_window` checks a call's parameters, keeps them as the current
// VoiceParams, tells every page ("voice-params") and brings up the window `voice`;
// `close_voice_window` blanks and hides it and tells the pages "voice-closed".
//
//   OpenVoiceArgs a{.channel = "ch-1", .partner_name = "小明", .is_trial = true};
//   TRY(open_voice_window(app, state, a));
//   std::optional<VoiceParams> p = get_voice_params(state);   // empty before the first call
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"
#include "shell/shell.hpp"

namespace velq::app {

inline constexpr const char* kVoiceParamsEvent = "voice-params";
inline constexpr const char* kVoiceClosedEvent = "voice-closed";

struct VoiceParams {
  std::string channel;
  std::string partner_name;
  bool is_trial = false;
  std::uint32_t trial_seconds = 180;
  std::optional<std::uint32_t> order_id;
  std::optional<std::string> speaker;
  std::optional<std::uint32_t> trial_session_id;
  bool auto_share_screen = false;
  std::optional<std::string> peer_avatar_url;
  bool operator==(const VoiceParams&) const = default;
};
constexpr auto describe(const VoiceParams*) {
  using record::field;
  using P = VoiceParams;
  return record::fields<P>("VoiceParams", field("channel", &P::channel), field("partner_name", &P::partner_name),
                           field("is_trial", &P::is_trial), field("trial_seconds", &P::trial_seconds),
                           field("order_id", &P::order_id),
                           record::typed("speaker", &P::speaker, "'user' | 'companion' | null"),
                           field("trial_session_id", &P::trial_session_id),
                           field("auto_share_screen", &P::auto_share_screen),
                           field("peer_avatar_url", &P::peer_avatar_url));
}
inline void to_json(OJson& j, const VoiceParams& p) { j = record::write(p); }

// The current call's parameters; replaced by each successful open, never cleared; never poisons.
class VoiceParamsState {
 public:
  std::optional<VoiceParams> get() const {
    std::lock_guard lk(mu_);
    return value_;
  }
  void set(VoiceParams p) {
    std::lock_guard lk(mu_);
    value_ = std::move(p);
  }

 private:
  mutable std::mutex mu_;
  std::optional<VoiceParams> value_;
};

// The page's arguments as decoded by the bridge.
struct OpenVoiceArgs {
  std::string channel;
  std::string partner_name;
  std::optional<bool> is_trial;
  std::optional<std::uint32_t> trial_seconds;
  std::optional<std::uint32_t> order_id;
  std::optional<std::string> speaker;
  std::optional<std::uint32_t> trial_session_id;
  std::optional<std::string> peer_avatar_url;
  std::optional<bool> auto_share_screen;
};

// The checks of open_voice_window in order; the first failing one gives its text.
Result<VoiceParams> validate_voice_params(const OpenVoiceArgs& args);

// Commands.
Result<void> open_voice_window(shell::AppHandle& app, VoiceParamsState& state, const OpenVoiceArgs& args);
std::optional<VoiceParams> get_voice_params(VoiceParamsState& state);
void close_voice_window(shell::AppHandle& app);

// Blanks (about:blank) and hides `voice`; whether it existed.
bool reset_voice_window(shell::AppHandle& app);
Result<void> emit_voice_closed(shell::AppHandle& app);
Result<void> emit_voice_params(shell::AppHandle& app, const VoiceParams& params);

}  // namespace velq::app
