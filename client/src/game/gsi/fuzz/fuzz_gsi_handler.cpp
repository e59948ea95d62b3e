// libFuzzer target: arbitrary bytes parsed as a game-state post and run through the handler,
// twice per input so that the second post is compared with a baseline.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/gsi/handler.hpp"

using namespace velq;
using namespace velq::gsi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json body = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) return 0;
  GsiState state;
  MonoInstant now{};
  GsiHandler h{.last_kills = state.last_kills,
               .last_deaths = state.last_deaths,
               .kill_streak = state.kill_streak,
               .run = std::make_shared<GsiRunState>(),
               .publish =
                   [](const ev::GsiKdaUpdate& e) {
                     if (e.kill_count < 0) __builtin_trap();
                   },
               .clock = [&now] { return now; },
               .log = [](std::string_view) {}};
  handle_gsi_post(h, Json{{"player", {{"match_stats", {{"kills", 0}, {"deaths", 0}}}}}});
  handle_gsi_post(h, body);
  now += std::chrono::seconds(3);
  handle_gsi_post(h, body);
  return 0;
}
