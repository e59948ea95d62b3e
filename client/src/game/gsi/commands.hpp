// Commands of the game-state server over the shared GsiState and AppHub. start_gsi_server binds
// and starts the server on its own thread and returns; it blocks only for the bind, so it may run
// on any thread (the app runs it as an asynchronous task). stop and status are quick.
//
//   auto text = start_gsi_server(hub, state, 31337);   // "GSI 服务器已启动在端口 31337"
//   GsiStatus s = get_gsi_status(state);   // written {"deaths":0,"kills":0,"port":31337,"running":true}
//   auto done = stop_gsi_server(hub, state);           // "GSI 服务器已停止"
#pragma once

#include <cstdint>
#include <string>

#include "app_hub.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"
#include "game/gsi/gsi_state.hpp"

namespace velq::gsi {

Result<std::string> start_gsi_server(AppHub& hub, GsiState& state, std::uint16_t port);
Result<std::string> stop_gsi_server(AppHub& hub, GsiState& state);
// The server's state, keys in byte order; also the "gsi" provider's snapshot.
struct GsiStatus {
  std::int32_t deaths = 0;
  std::int32_t kills = 0;
  std::uint16_t port = 0;
  bool running = false;
};
constexpr auto describe(const GsiStatus*) {
  using record::field;
  return record::fields<GsiStatus>("GsiStatus", field("deaths", &GsiStatus::deaths), field("kills", &GsiStatus::kills),
                                   field("port", &GsiStatus::port), field("running", &GsiStatus::running));
}
GsiStatus get_gsi_status(GsiState& state);

}  // namespace velq::gsi
