// Commands of the game-state server over the shared GsiState and AppHub. start_gsi_server binds
// and starts the server on its own thread and returns; it blocks only for the bind, so it may run
// on any thread (the app runs it as an asynchronous task). stop and status are quick.
//
//   auto text = start_gsi_server(hub, state, 31337);   // "GSI 服务器已启动在端口 31337"
//   Json s = get_gsi_status(state);                    // {"deaths":0,"kills":0,"port":31337,"running":true}
//   auto done = stop_gsi_server(hub, state);           // "GSI 服务器已停止"
#pragma once

#include <cstdint>
#include <string>

#include "app_hub.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "game/gsi/gsi_state.hpp"

namespace velq::gsi {

Result<std::string> start_gsi_server(AppHub& hub, GsiState& state, std::uint16_t port);
Result<std::string> stop_gsi_server(AppHub& hub, GsiState& state);
// {deaths, kills, port, running}, keys in byte order; also the "gsi" provider's snapshot.
Json get_gsi_status(GsiState& state);

}  // namespace velq::gsi
