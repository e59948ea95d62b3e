#include "app/app_state.hpp"

namespace velq::app {

void to_json(OJson& j, const PollData& p) {
  j = OJson{{"game", p.game},
            {"result", p.result},
            {"image_base64", p.image_base64 ? OJson(*p.image_base64) : OJson(nullptr)},
            {"poll_count", p.poll_count},
            {"elapsed_ms", p.elapsed_ms}};
}

bool read_logged_in(shell::AppHandle& app) {
  auto st = app.state<AppState>();
  if (!st) return false;
  return *st->logged_in.lock();
}

}  // namespace velq::app
