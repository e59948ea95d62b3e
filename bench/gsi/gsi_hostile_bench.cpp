// The game served beside hostile local clients: for each pattern (requests trickled by more
// connections than the cap, cut and gone, back after a pause, back at once; a stream of idle
// connections), a keep-alive game client and one that connects for each post, both posting every
// half second, against the server with its production limits. The reference is the same clients
// against the same server with nobody else connected; the ratio is the slowest post's time over
// the reference's slowest. The figure that matters: every post answered, the slowest under 1 s.
//
//   velq_bench_gsi_hostile [--posts 20] [--every-ms 500]
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "game/gsi/server.hpp"
#include "game/gsi/tests/hostile_clients.hpp"

using namespace velq;
using namespace velq::gsi;
using namespace velq::gsi::hostile;

namespace {

struct Outcome {
  int answered = 0;
  int posts = 0;
  double slowest_ms = 0;
  std::size_t opened = 0, cut = 0;
};

Outcome run(std::optional<Hostile> kind, int posts, std::chrono::milliseconds every) {
  auto server = GsiServer::bind(0, [](const Json&) {});
  if (!server) {
    std::fprintf(stderr, "bind: %s\n", server.error().c_str());
    std::exit(1);
  }
  (*server)->start();
  const std::uint16_t port = (*server)->bound_port();
  const int cap = static_cast<int>(default_connection_cap());
  std::unique_ptr<HostileClients> attack;
  if (kind) {
    const int n = *kind == Hostile::idle_stream ? 2 * cap : cap + 32;
    attack = std::make_unique<HostileClients>(port, HostileOptions{.kind = *kind, .connections = n});
    if (!attack->wait_opened(static_cast<std::size_t>(n), std::chrono::seconds(60)))
      std::fprintf(stderr, "attack slow to open\n");
  }
  GameRun kept, fresh;
  std::thread t([&] { fresh = run_game_client(port, {.posts = posts, .every = every, .keep_alive = false}); });
  kept = run_game_client(port, {.posts = posts, .every = every, .keep_alive = true});
  t.join();
  Outcome o{.answered = kept.answered + fresh.answered,
            .posts = 2 * posts,
            .slowest_ms = std::max(kept.slowest_ms(), fresh.slowest_ms())};
  for (const auto& l : kept.losses) std::fprintf(stderr, "  keep-alive %s\n", l.c_str());
  for (const auto& l : fresh.losses) std::fprintf(stderr, "  new connection %s\n", l.c_str());
  if (attack) {
    o.opened = attack->opened();
    o.cut = attack->cut();
    attack.reset();
  }
  (*server)->shutdown();
  (*server)->finished().wait();
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  int posts = 20;
  long every_ms = 500;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--posts"))
      posts = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--every-ms"))
      every_ms = std::atol(argv[i + 1]);
  }
  const auto every = std::chrono::milliseconds(every_ms);
  std::printf("game-state server beside hostile clients: connection cap %zu, 2 game clients x %d posts every %ld ms\n",
              default_connection_cap(), posts, every_ms);
  const Outcome quiet = run(std::nullopt, posts, every);
  std::printf("%-30s %10s %12s %9s %10s\n", "neighbours", "answered", "slowest ms", "ratio", "cut/opened");
  std::printf("%-30s %5d/%-4d %12.1f %9s %10s\n", "reference (none)", quiet.answered, quiet.posts, quiet.slowest_ms,
              "1.00x", "-");
  bool ok = quiet.answered == quiet.posts;
  std::string json = "{\"bench\":\"gsi_hostile\",\"reference_slowest_ms\":" + std::to_string(quiet.slowest_ms);
  for (Hostile k : {Hostile::trickle_no_reconnect, Hostile::trickle_reconnect_after_cut,
                    Hostile::trickle_reconnect_at_once, Hostile::idle_stream}) {
    const Outcome o = run(k, posts, every);
    const double ratio = quiet.slowest_ms > 0 ? o.slowest_ms / quiet.slowest_ms : 0;
    std::printf("%-30s %5d/%-4d %12.1f %8.2fx %5zu/%zu\n", hostile_name(k), o.answered, o.posts, o.slowest_ms, ratio,
                o.cut, o.opened);
    ok = ok && o.answered == o.posts && o.slowest_ms < 1000;
    json += std::string(",\"") + hostile_name(k) + "\":{\"answered\":" + std::to_string(o.answered) +
            ",\"posts\":" + std::to_string(o.posts) + ",\"slowest_ms\":" + std::to_string(o.slowest_ms) + "}";
  }
  std::printf("target: every post answered, the slowest under 1000 ms\n%s,\"ok\":%s}\n", json.c_str(),
              ok ? "true" : "false");
  return ok ? 0 : 1;
}
