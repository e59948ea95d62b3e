// 8 keep-alive clients x 2500 posts of a 1.5 KB game-state body, against our server and against a
// minimal Beast server (parse JSON, answer "OK"), one server thread each. Even posts carry a new
// kill total and publish; odd posts describe a spectated teammate and publish nothing, so the
// expected event count is clients x posts / 2 - 1 (the first post is the baseline).
// The handler's diagnostic lines go to /dev/null while measuring.
//
//   velq_bench_gsi [--clients 8] [--posts 2500] [--rounds 5]
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>  // before Asio: its awaitable header uses std::exchange
#include <vector>

#include <fmt/format.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app_hub.hpp"
#include "base/json.hpp"
#include "game/gsi/commands.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace velq;

namespace {

// Binding port 0 makes the kernel pick an unused loopback port. The acceptor closes on return,
// which frees the number for the server that binds it next.
std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return a.local_endpoint().port();
}

// Only two values vary: the kill total under player.match_stats, and the player's steamid. A
// spectated body carries a steamid that differs from the provider's; any other body repeats the
// provider's.
std::string body_for(int kills, bool spectated) {
  Json weapons = Json::object();
  Json b = {
      {"provider",
       {{"name", "Counter-Strike: Global Offensive"},
        {"appid", 730},
        {"version", 13987},
        {"steamid", "76561198000000001"},
        {"timestamp", 1700000000}}},
      {"map",
       {{"mode", "competitive"},
        {"name", "de_mirage"},
        {"phase", "live"},
        {"round", 7},
        {"team_ct", {{"score", 4}, {"consecutive_round_losses", 0}, {"timeouts_remaining", 1}}},
        {"team_t", {{"score", 3}, {"consecutive_round_losses", 1}, {"timeouts_remaining", 1}}}}},
      {"round", {{"phase", "live"}}},
      {"player",
       {{"steamid", spectated ? "76561198000000002" : "76561198000000001"},
        {"name", "player"},
        {"observer_slot", 1},
        {"team", "CT"},
        {"activity", "playing"},
        {"state",
         {{"health", 100},
          {"armor", 100},
          {"helmet", true},
          {"flashed", 0},
          {"smoked", 0},
          {"burning", 0},
          {"money", 4250},
          {"round_kills", 1},
          {"round_killhs", 0},
          {"equip_value", 5700}}},
        {"match_stats", {{"kills", kills}, {"assists", 2}, {"deaths", 3}, {"mvps", 1}, {"score", 21}}}}},
  };
  // Weapons pad the body to about 1.5 KB, as a real post with a full loadout.
  for (int i = 0; i < 6; ++i)
    weapons[fmt::format("weapon_{}", i)] = {{"name", "weapon_ak47"}, {"paintkit", "default"}, {"type", "Rifle"},
                                            {"ammo_clip", 30},       {"ammo_clip_max", 30},   {"state", "holstered"}};
  b["player"]["weapons"] = weapons;
  return json::dump(b);
}

// The reference: accept, read, parse, answer "OK", keep alive. One thread.
class MinimalServer {
 public:
  // The acceptor listens once the initializer list is done, so clients can connect as soon as the
  // constructor returns. The first accept is queued before the thread starts, because run()
  // returns at once when it has no work.
  explicit MinimalServer(std::uint16_t port) : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), port)) {
    accept();
    thread_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "reference-gsi");
      io_.run();
    });
  }
  // The join must come before the members are destroyed, since the handlers on that thread use
  // this object and its io_context.
  ~MinimalServer() {
    asio::post(io_, [this] { io_.stop(); });
    thread_.join();
  }
  // Counted on the server thread and read by the benchmark's main thread, hence atomic.
  std::atomic<std::size_t> parsed{0};

 private:
  // One client connection. No list holds it: the pending read or write handler owns it through
  // self, so it is destroyed when an operation fails and no new one is started.
  struct Conn : std::enable_shared_from_this<Conn> {
    Conn(MinimalServer& s, tcp::socket sock) : server(s), socket(std::move(sock)) {}
    MinimalServer& server;
    tcp::socket socket;
    // Kept for the whole connection, because a read may take in bytes beyond the end of the
    // current request.
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    http::response<http::string_body> res;
    void read() {
      // Beast expects an empty message to read into, so the previous request is cleared first.
      req = {};
      http::async_read(socket, buf, req, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        // The false argument turns parse exceptions off: a bad body yields a discarded value. It
        // is still answered with OK but not counted, so the shortfall shows up in the check
        // against the total.
        Json v = Json::parse(self->req.body(), nullptr, false);
        if (!v.is_discarded()) self->server.parsed.fetch_add(1, std::memory_order_relaxed);
        // The response is a member, not a local, because the asynchronous write uses it after this
        // handler has returned.
        self->res = {http::status::ok, self->req.version()};
        self->res.set(http::field::content_type, "text/plain; charset=utf-8");
        self->res.body() = "OK";
        self->res.keep_alive(self->req.keep_alive());
        // Sets Content-Length from the body, so the client can tell where the answer ends on a
        // connection that stays open.
        self->res.prepare_payload();
        http::async_write(self->socket, self->res, [self](beast::error_code e, std::size_t) {
          // The next read starts only once the answer is written, so req and res never serve two
          // requests at once.
          if (!e) self->read();
        });
      });
    }
  };
  // Each accepted connection queues the next accept. The pending accept also keeps run() from
  // returning while no client is connected.
  void accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket s) {
      if (ec) return;
      // Turns Nagle's algorithm off, so a short answer is not held back waiting for an
      // acknowledgement.
      s.set_option(tcp::no_delay(true));
      std::make_shared<Conn>(*this, std::move(s))->read();
      accept();
    });
  }
  // Declared first and so destroyed last, after the acceptor that depends on it. The 1 tells Asio
  // that a single thread runs it.
  asio::io_context io_{1};
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// The latencies of all clients are joined one client after another, unsorted; pct sorts its own
// copy.
struct RunResult {
  double seconds = 0;
  std::vector<double> latencies_us;
  std::size_t failures = 0;
};

// Opens one connection per client thread and sends the posts one at a time on each, waiting for
// every answer before the next post.
RunResult drive(std::uint16_t port, int clients, int posts) {
  std::vector<std::vector<std::string>> bodies(clients);
  // Bodies are built before the clock starts. Kill totals never repeat across clients: with 2500
  // posts, client 0 uses 1 to 2500 and client 1 starts at 2501.
  for (int c = 0; c < clients; ++c)
    for (int i = 0; i < posts; ++i) bodies[c].push_back(body_for(c * posts + i + 1, i % 2 == 1));
  RunResult r;
  // Each thread appends only to its own vector, so the timed loop needs no lock.
  std::vector<std::vector<double>> lat(clients);
  std::atomic<std::size_t> failures{0};
  // The extra place is for this thread. The barrier is passed twice: once when every client is
  // connected, and once when every client has finished.
  std::barrier sync(clients + 1);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      asio::io_context io;
      tcp::socket s(io);
      s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
      s.set_option(tcp::no_delay(true));
      beast::flat_buffer buf;
      lat[c].reserve(posts);
      sync.arrive_and_wait();
      for (int i = 0; i < posts; ++i) {
        http::request<http::string_body> req(http::verb::post, "/", 11);
        req.set(http::field::host, fmt::format("127.0.0.1:{}", port));
        req.set(http::field::content_type, "application/json");
        req.body() = bodies[c][i];
        req.prepare_payload();
        // The clock starts after the request is built, so a latency covers sending and the full
        // answer. Building still counts towards the run's seconds.
        const auto t0 = Clock::now();
        http::write(s, req);
        http::response<http::string_body> res;
        http::read(s, buf, res);
        lat[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        // Counts wrong answers only; a transport error throws from write or read instead.
        if (res.result_int() != 200 || res.body() != "OK") failures.fetch_add(1);
      }
      sync.arrive_and_wait();
    });
  sync.arrive_and_wait();
  const auto start = Clock::now();
  sync.arrive_and_wait();
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The latency vectors may be read only after the threads that fill them have ended.
  for (auto& t : threads) t.join();
  for (auto& l : lat) r.latencies_us.insert(r.latencies_us.end(), l.begin(), l.end());
  r.failures = failures.load();
  return r;
}

// Takes p from 0 to 1 and rounds the index down: 5 values at 0.5 give index 2, and 20000 values at
// 0.99 give index 19799.
double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

struct Silence {  // the handler's stderr lines go nowhere while measuring
  // Initialized before the constructor body runs, so it duplicates the real stderr before
  // descriptor 2 is replaced. The change affects the whole process, server threads included.
  int saved = ::dup(2);
  Silence() {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(null);
  }
  ~Silence() {
    ::dup2(saved, 2);
    ::close(saved);
  }
};

}  // namespace

// Options are read as name and value pairs; an unknown name is skipped with its value, and a last
// argument without a partner is ignored.
int main(int argc, char** argv) {
  int clients = 8, posts = 2500, rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--clients"))
      clients = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--posts"))
      posts = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--rounds"))
      rounds = std::atoi(argv[i + 1]);
  }
  const std::size_t total = static_cast<std::size_t>(clients) * posts;
  // With the defaults, 20000 / 2 - 1 = 9999.
  const std::size_t expected_events = total / 2 - 1;
  std::printf("game-state server: %d keep-alive clients x %d posts, body %zu bytes, %d rounds\n", clients, posts,
              body_for(1, false).size(), rounds);

  std::vector<double> ours_rps, ref_rps;
  // The printed latencies come from the last round alone, while the throughput is the median over
  // the rounds.
  RunResult ours_last, ref_last;
  std::size_t events_last = 0, lagged = 0;
  bool ok = true;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up; the order alternates
    auto run_ours = [&] {
      AppHub hub;
      gsi::GsiState state;
      // Subscribed before the server starts, so that no event is published ahead of the
      // subscription.
      auto rx = hub.subscribe();
      std::atomic<std::size_t> events{0};
      std::atomic<bool> done{false};
      std::thread counter([&] {
        // Drains every 2 ms instead of blocking, so the count does not add a wake-up per event.
        for (bool last = false; !last;) {
          // The flag is read before the queue is drained. Once it is seen set, one more full drain
          // follows, which picks up events queued before it was set.
          last = done.load();
          for (;;) {
            auto item = rx.try_recv();
            if (auto* e = std::get_if<AppEvent>(&item)) {
              if (std::holds_alternative<ev::GsiKdaUpdate>(*e)) ++events;
            } else if (auto* l = std::get_if<RecvLagged>(&item)) {
              // A lag notice stands for events this receiver missed; all of them are counted as
              // kill updates. The lagged total runs over all rounds, warm-up included.
              lagged += l->missed, events += l->missed;
            } else {
              break;
            }
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      });
      const std::uint16_t port = free_port();
      RunResult r;
      {
        Silence quiet;
        if (!gsi::start_gsi_server(hub, state, port)) return false;
        r = drive(port, clients, posts);
        (void)gsi::stop_gsi_server(hub, state);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // The counter can end only after this is set, and events and lagged are final only after the
      // join.
      done = true;
      counter.join();
      if (round > 0) ours_rps.push_back(static_cast<double>(total) / r.seconds);
      ours_last = r;
      events_last = events.load();
      // One bad round, even the warm-up, keeps ok false to the end.
      ok = ok && r.failures == 0 && events_last == expected_events;
      return true;
    };
    auto run_reference = [&] {
      const std::uint16_t port = free_port();
      MinimalServer ref(port);
      RunResult r = drive(port, clients, posts);
      if (round > 0) ref_rps.push_back(static_cast<double>(total) / r.seconds);
      ref_last = r;
      // The server counts a body before it writes the answer, so the count is complete once drive
      // has received every answer.
      ok = ok && r.failures == 0 && ref.parsed.load() == total;
    };
    if (round % 2 == 0) {
      if (!run_ours()) return 1;
      run_reference();
    } else {
      run_reference();
      if (!run_ours()) return 1;
    }
  }

  const double ours = pct(ours_rps, 0.5), ref = pct(ref_rps, 0.5);
  std::printf("%-26s %12s %10s %10s\n", "server", "req/s (med)", "p50 us", "p99 us");
  std::printf("%-26s %12.0f %10.1f %10.1f\n", "ours (start_gsi_server)", ours, pct(ours_last.latencies_us, 0.5),
              pct(ours_last.latencies_us, 0.99));
  std::printf("%-26s %12.0f %10.1f %10.1f\n", "reference (minimal Beast)", ref, pct(ref_last.latencies_us, 0.5),
              pct(ref_last.latencies_us, 0.99));
  std::printf("ratio ours/reference: %.2fx (target >= 0.80x)\n", ours / ref);
  std::printf("GsiKdaUpdate events: %zu (expected %zu)%s\n", events_last, expected_events,
              lagged ? fmt::format(", {} counted from lag notices", lagged).c_str() : "");
  std::printf(
      "{\"bench\":\"gsi_server\",\"ours_rps\":%.0f,\"reference_rps\":%.0f,\"ratio\":%.3f,\"events\":%zu,"
      "\"expected_events\":%zu,\"ok\":%s}\n",
      ours, ref, ours / ref, events_last, expected_events, ok ? "true" : "false");
  // The exit code reflects failures and counts, not the ratio: missing the printed target does not
  // fail the run.
  return ok ? 0 : 1;
}
