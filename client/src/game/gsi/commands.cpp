/*
 * Starts, stops and reports the game-state server through the cells of a shared GsiState. A start
 * binds first and records the running state afterwards, so a failed bind leaves that state
 * untouched. The stop sender it stores is what a later stop fires.
 */
#include "game/gsi/commands.hpp"

#include <cstdio>

#include "game/gsi/handler.hpp"
#include "game/gsi/server.hpp"

namespace velq::gsi {

Result<std::string> start_gsi_server(AppHub& hub, GsiState& state, std::uint16_t port) {
  if (state.running.get()) return Err("GSI 服务器已在运行中");

  // A new GsiRunState makes the first usable post of this run a baseline. The lambda keeps a
  // reference to hub, which must outlive the server.
  GsiHandler handler =
      make_gsi_handler(state, std::make_shared<GsiRunState>(), [&hub](const ev::GsiKdaUpdate& e) { hub.emit(e); });
  auto bound = GsiServer::bind(port, [h = std::move(handler)](const Json& body) { handle_gsi_post(h, body); });
  if (!bound) return Errf("绑定端口 {} 失败: {}", port, bound.error());
  std::shared_ptr<GsiServer> server = std::move(*bound);

  std::fprintf(stderr, "[GSI] HTTP 服务器已启动: http://127.0.0.1:%u\n", static_cast<unsigned>(port));
  server->start();

  state.running.set(true);
  {
    auto slot = state.stop_signal.lock();
    // Replacing an older sender drops it, which shuts down the server it belongs to.
    *slot = StopSender([weak = std::weak_ptr<GsiServer>(server)] {
      if (auto s = weak.lock()) s->shutdown();
    });
  }
  state.port.set(port);

  hub.emit(ev::GsiStatusChanged{.running = true, .port = port});
  return fmt::format("GSI 服务器已启动在端口 {}", port);
}

Result<std::string> stop_gsi_server(AppHub& hub, GsiState& state) {
  // Held to the end, so of two concurrent stops the second sees false and gets the error.
  auto running = state.running.lock();
  if (!*running) return Err("GSI 服务器未在运行");
  {
    auto slot = state.stop_signal.lock();
    if (slot->has_value()) {
      // Moving out empties the stored sender, so the reset below doesn't fire it and the shutdown
      // is requested once.
      StopSender sender = std::move(**slot);
      slot->reset();
      sender.send();
    }
    *running = false;
    hub.emit(ev::GsiStatusChanged{.running = false, .port = 0});
    std::fprintf(stderr, "[GSI] 服务器已停止\n");
  }
  return std::string("GSI 服务器已停止");
}

GsiStatus get_gsi_status(GsiState& state) {
  return GsiStatus{.deaths = state.last_deaths->get(),
                   .kills = state.last_kills->get(),
                   .port = state.port.get(),
                   .running = state.running.get()};
}

}  // namespace velq::gsi
