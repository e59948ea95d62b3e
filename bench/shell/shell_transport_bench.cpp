// Page-call and event transport benchmark, run under a display (xvfb-run -a). Every round starts
// four fresh processes, in alternating order, that show the same page (transport_page.hpp):
//   ours    : the shell (JSON calls over its message bridge, bytes over its page scheme, events
//             through its batcher)
//   scheme  : a bare WebKitGTK program echoing over a custom scheme
//   handler : a bare program echoing over a reply-capable message handler in the page's world
//   batched : a bare program sending events from a worker in batched evaluate_javascript calls
// and prints the median over the rounds of each figure with ours / reference as ratios:
// small JSON p50/p95 over 1000 sequential calls, a burst of 2000 calls (Promise.all), 1 MiB of
// bytes p50, 10000 events from a worker thread, first paint (process start to the second
// animation frame after load) and PSS of the process tree one second after that paint.
#include <brotli/encode.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common.hpp"
#include "bench/shell/transport_page.hpp"
#include "shell/gtk/gtk_app.hpp"

// The same binary is both driver and measured program: a plain start makes it the driver, which
// spawns itself with --child and a mode, and each such child opens one window on the benchmark
// page. From there the page is in charge, sending commands such as painted, pss, record, echo and
// report to the handler of its child. The handlers leave their readings in variables at namespace
// level, and report joins them with the page's own timings into one JSON line on standard output.
// The driver reads that line through a pipe, gathers figures by mode and round, and prints medians
// and ratios. The page has to send painted and pss before report, which copies whatever the
// variables hold by then.
extern char** environ;

using namespace velq;
using namespace velq::shell;
using velq::bench::kTransportPage;

namespace {

// CLOCK_MONOTONIC counts from one origin for all processes on the machine, so a time taken in a
// child can be subtracted from one taken in the driver. A per-process clock would break the first
// paint figure.
double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string read_text(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// PSS in kB of this process and every descendant (the web and network processes).
long tree_pss_kb() { return velq::bench::tree_kb(getpid(), true); }

// What a child reports on its standard output: one JSON line.
Json child_result;
// An absolute now_ms() reading, not a duration; run_child subtracts the start time, which only the
// driver knows.
double paint_at = 0;
long pss_kb = 0;
// Arrival times of the sequential small calls; their differences are the per-call round trips.
bool recording = false;
// Filled by arrived() only while the page has recording switched on, so the warm-up calls before
// it and the burst after it leave no entries.
std::vector<double> arrivals;
// An event shaped like the back end's real ones: an object with strings, numbers and a flag.
std::string event_payload(int i) {
  // Doubled braces are fmt's escape for a literal brace, so the only placeholder is the one after
  // "kills", which takes i and makes each payload of a run differ.
  return fmt::format(
      R"({{"type":"GsiKdaUpdate","data":{{"game":"cs2","player":"星河","weapon":"weapon_ak47","kills":{},"deaths":2,"headshot":true,"round_phase":"live"}}}})",
      i);
}

void arrived() {
  if (recording) arrivals.push_back(now_ms());
}
void record(const Json& args) { recording = args.value("on", false); }
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // The index is p times the size, rounded down and capped at the last element. With 999 gaps, p =
  // 0.95 gives 949.05 and so element 949 of the sorted copy; the cap matters for p = 1, which
  // would otherwise point one past the end.
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}
void finish(Json cases) {
  std::vector<double> gaps;
  // A gap needs two arrivals, so 1000 recorded calls give 999 gaps. In batched mode the page makes
  // no echo calls, the list stays empty and the small_* figures are left out of the result.
  for (std::size_t i = 1; i < arrivals.size(); ++i) gaps.push_back(arrivals[i] - arrivals[i - 1]);
  if (!gaps.empty()) {
    cases["small_p50"] = percentile(gaps, 0.5);
    cases["small_p95"] = percentile(gaps, 0.95);
  }
  child_result = Json{{"paint", paint_at}, {"pss", pss_kb}, {"cases", std::move(cases)}};
  std::printf("%s\n", child_result.dump().c_str());
  // The flush pushes the line into the pipe at once, whichever way the process ends afterwards;
  // run_child parses the text up to the first newline.
  std::fflush(stdout);
}

// ---- ours ----

int run_ours() {
  std::string page = kTransportPage;
  std::vector<unsigned char> packed(BrotliEncoderMaxCompressedSize(page.size()) + 16);
  // n goes in as the capacity of the buffer and comes back as the compressed length, which is why
  // the buffer is cut to n afterwards.
  std::size_t n = packed.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                        reinterpret_cast<const uint8_t*>(page.data()), &n, packed.data());
  packed.resize(n);
  // The table holds bare pointers into packed, so both stay locals of this function and remain
  // alive until run() has returned.
  EmbeddedAsset table[] = {{"/bench.html", packed.data(), packed.size(), page.size()}};
  AppContext ctx;
  ctx.identifier = "com.example.transportbench";
  ctx.version = "0";
  ctx.assets = EmbeddedAssets{table};
  AppBuilder b;
  b.invoke_handler([](AppHandle& app, Invocation& inv) {
    const std::string& c = inv.command;
    if (c == "echo") {
      arrived();
      inv.responder.resolve(*inv.json());
    } else if (c == "echo_bytes") {
      inv.responder.resolve_bytes(std::move(std::get<Bytes>(inv.body)));
    } else if (c == "start_events") {
      int count = inv.json()->value("n", 0);
      // The thread is detached and uses app by reference. That works because the page asks for the
      // exit only after it has counted every event, so the loop is past its last emit by then. The
      // command is answered without waiting for the events.
      std::thread([&app, count] {
        for (int i = 0; i < count; ++i) (void)app.emit_all("tick", event_payload(i));
      }).detach();
      inv.responder.resolve_null();
    } else if (c == "record") {
      record(*inv.json());
      inv.responder.resolve_null();
    } else if (c == "painted") {
      paint_at = now_ms();
      inv.responder.resolve_null();
    } else if (c == "pss") {
      pss_kb = tree_pss_kb();
      inv.responder.resolve_null();
    } else if (c == "report") {
      // The result line is written before the exit is requested, so the driver has its data
      // whatever happens during shutdown.
      finish(*inv.json());
      inv.responder.resolve_null();
      app.request_exit(0);
    } else {
      return false;
    }
    return true;
  });
  b.setup([](AppHandle& app) -> Result<void> {
    TRY(app.build_window(
        WindowSpec{.label = "main", .page = "/bench.html#ours", .title = "bench", .inner = {400, 300}}));
    return {};
  });
  auto app = std::move(b).build(std::move(ctx), gtk::backend({.return_from_run = true}));
  if (!app) return 1;
  return (*app)->run([](AppHandle&, RunEvent&) {});
}

// ---- bare programs ----

GBytes* bytes_of(std::string s) {
  // The string moves to the heap before data() is taken, because a short string keeps its
  // characters inside the object itself and a pointer into the parameter would dangle. The GBytes
  // then owns the string and deletes it through the free function, without a copy of the body.
  auto* p = new std::string(std::move(s));
  return g_bytes_new_with_free_func(
      p->data(), p->size(), [](gpointer q) { delete static_cast<std::string*>(q); }, p);
}

void on_bare(WebKitURISchemeRequest* req, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(req);
  std::string body, type = "text/html";
  if (path == "/echo") {
    // The arrival is noted before the body is read, so the gap between two arrivals holds one
    // complete round trip, including reading and answering the earlier request. The 1 MiB posts
    // come here too, but recording is off by then.
    arrived();
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(req)) {
      char buf[65536];
      gssize n;
      // One read may return only part of the body, so the loop appends until it gets 0 at the end
      // or a negative value on an error.
      while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0)
        body.append(buf, static_cast<std::size_t>(n));
      g_object_unref(in);
    }
    type = "application/octet-stream";
  } else {
    body = kTransportPage;
  }
  GBytes* bytes = bytes_of(std::move(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(resp, type.c_str());
  webkit_uri_scheme_request_finish_with_response(req, resp);
  // The response holds its own reference to the stream and the stream one to the bytes, so
  // dropping the three local references here leaves them alive until WebKit has sent the body.
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

WebKitWebView* bare_view = nullptr;
std::mutex batch_mu;
std::string batch;
// True from the moment a flush is queued until flush_batch takes the items; guarded by batch_mu
// together with batch. It keeps at most one flush waiting in the main loop, however many events
// the worker adds.
bool batch_scheduled = false;

gboolean flush_batch(gpointer) {
  std::string items;
  {
    std::lock_guard lk(batch_mu);
    // Swapping empties the shared buffer in constant time, and the script is built and evaluated
    // after the lock is gone, so the worker can go on filling the next batch. Clearing the flag
    // under the same lock ensures that an item added after the swap queues a new flush.
    items.swap(batch);
    batch_scheduled = false;
  }
  std::string script = "onBatch([" + items + "]);";
  webkit_web_view_evaluate_javascript(bare_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* raw = jsc_value_to_string(value);
  std::string text(raw);
  g_free(raw);
  // A message is a command, a newline and JSON arguments: "record\n{\"on\":true}" splits into
  // record and {"on":true}. Without a newline, find gives npos, the whole text becomes the command
  // and the arguments default to an empty object.
  auto nl = text.find('\n');
  std::string cmd = text.substr(0, nl), args = nl == std::string::npos ? "{}" : text.substr(nl + 1);
  std::string answer = "null";
  if (cmd == "echo") {
    arrived();
    answer = std::move(args);
  } else if (cmd == "record") {
    record(*json::parse(args));
  } else if (cmd == "start_events") {
    int count = json::parse(args)->value("n", 0);
    std::thread([count] {
      for (int i = 0; i < count; ++i) {
        // Each event adds two list elements, its name and its payload, matching the page's
        // onBatch, which walks the list in steps of two.
        std::string item = "\"tick\"," + event_payload(i);
        std::lock_guard lk(batch_mu);
        if (!batch.empty()) batch += ',';
        batch += item;
        if (!batch_scheduled) {
          batch_scheduled = true;
          // GLib allows sources to be added from any thread, so the worker only queues the flush;
          // the web view itself is touched on the main loop's thread alone.
          g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, flush_batch, nullptr, nullptr);
        }
      }
    }).detach();
  } else if (cmd == "painted") {
    paint_at = now_ms();
  } else if (cmd == "pss") {
    pss_kb = tree_pss_kb();
  } else if (cmd == "report") {
    finish(*json::parse(args));
    // Quitting waits for an idle callback so that this handler can still send its reply below
    // before gtk_main returns.
    g_idle_add(
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
  JSCValue* out = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
  webkit_script_message_reply_return_value(reply, out);
  g_object_unref(out);
  return TRUE;
}

int run_bare(const std::string& mode) {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* ctx = webkit_web_context_new();
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  // The scheme and the message handler are both set up before the page loads: its script looks up
  // the handler once as it starts, and the scheme also serves the page itself.
  webkit_security_manager_register_uri_scheme_as_secure(sm, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "bare");
  webkit_web_context_register_uri_scheme(ctx, "bare", on_bare, nullptr, nullptr);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "echo", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::echo", G_CALLBACK(on_message), nullptr);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  bare_view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(bare_view));
  gtk_window_set_default_size(GTK_WINDOW(win), 400, 300);
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(bare_view, ("bare://localhost/bench.html#" + mode).c_str());
  gtk_main();
  return child_result.is_null() ? 1 : 0;
}

// ---- driver ----

// Runs one child; its result with "paint" turned into milliseconds since it was started.
Json run_child(const std::string& self, const std::string& mode) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {self, "--child", mode};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  double started = now_ms();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, self.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The child has its own copy of the write end as descriptor 1. The driver must close this one,
  // or the read loop below would never see the end of the output. That loop runs before waitpid,
  // so a child cannot block on a full pipe while the driver waits for it.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  if (rc == 0) waitpid(pid, nullptr, 0);
  auto line = out.substr(0, out.find('\n'));
  auto j = json::parse(line);
  // A child that could not be spawned or printed no valid object yields null, on which main stops
  // the whole benchmark.
  if (!j || !j->is_object()) return nullptr;
  (*j)["paint"] = (*j)["paint"].get<double>() - started;
  return *j;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
    std::string mode = argv[2];
    return mode == "ours" ? run_ours() : run_bare(mode);
  }
  const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 7;
  std::string self = read_text("/proc/self/cmdline");
  // Arguments in /proc/self/cmdline are separated by NUL bytes, so going through c_str() keeps
  // just the program name. It serves only if the readlink below fails.
  self = std::string(self.c_str());
  char exe[4096];
  ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len > 0) self.assign(exe, static_cast<std::size_t>(len));

  std::vector<std::string> modes = {"ours", "scheme", "handler", "batched"};
  std::map<std::string, std::map<std::string, std::vector<double>>> got;  // mode -> figure -> rounds
  for (int r = 0; r < rounds; ++r) {
    std::vector<std::string> order = modes;
    // The start position shifts by one each round and odd rounds are reversed, so slow drift of
    // the machine does not always hit the same mode. Round 0 runs ours, scheme, handler, batched;
    // round 1 runs ours, batched, handler, scheme.
    std::rotate(order.begin(), order.begin() + (r % order.size()), order.end());
    if (r % 2) std::reverse(order.begin(), order.end());
    for (const auto& m : order) {
      Json j = run_child(self, m);
      if (j.is_null()) {
        std::fprintf(stderr, "round %d: %s did not finish\n", r, m.c_str());
        return 1;
      }
      got[m]["paint"].push_back(j["paint"].get<double>());
      got[m]["pss"].push_back(j["pss"].get<double>() / 1024.0);
      // The set of cases depends on the mode: batched reports only events, handler has no m1_p50.
      // A row below must therefore name a reference that reports its key.
      for (auto& [k, v] : j["cases"].items()) got[m][k].push_back(v.get<double>());
    }
  }
  std::printf("median of %d rounds, each process fresh, rounds alternating\n", rounds);
  std::printf("%-34s %10s %10s %8s %20s  %s\n", "figure", "ours", "reference", "ratio", "round ratios min-med-max",
              "(reference, target)");
  auto row = [&](const char* name, const char* key, const char* ref, const char* target) {
    const std::vector<double>& ov = got["ours"][key];
    const std::vector<double>& xv = got[ref][key];
    double o = velq::bench::median(ov), x = velq::bench::median(xv);
    const std::string spread = velq::bench::ratio_spread(ov, xv);
    std::printf("%-34s %10.3f %10.3f %8.2f %20s  (%s, %s)\n", name, o, x, x > 0 ? o / x : 0.0, spread.c_str(), ref,
                target);
  };
  row("small JSON p50 ms", "small_p50", "handler", "<= 1.1");
  row("small JSON p95 ms", "small_p95", "handler", "-");
  row("small JSON p50 ms", "small_p50", "scheme", "-");
  row("burst of 2000 ms", "burst", "handler", "<= 1.3");
  row("burst of 2000 ms", "burst", "scheme", "-");
  row("1 MiB bytes p50 ms", "m1_p50", "scheme", "<= 1.1");
  row("10000 events from a worker ms", "events", "batched", "<= 2");
  row("first paint ms", "paint", "handler", "<= 1.05");
  row("PSS MiB", "pss", "handler", "<= 1.05");
  return 0;
}
