// End-to-end tests of the page-call and event transport under Xvfb: frames of every kind cannot
// reach the message handler or learn the key, bad keys are refused and logged once per document,
// each document gets its own key, and events keep their order across batches.
#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/message_bridge.hpp"
#include "shell/runtime.hpp"
#include "shell/tests/packed_asset.hpp"
#include "shell/tests/page_server.hpp"
#include "shell/tests/test_context.hpp"

using namespace velq;
using namespace velq::shell;
namespace fs = std::filesystem;

namespace {

// What a frame tries: the handler, the handshake of the bridge worlds (on its own document and,
// when it may, on its parent's), and the page bridge object; it reports everything it can read.
const char* kProbe = R"JS(
(async () => {
  const name = document.currentScript.dataset.name;
  const tried = [];
  const mh = window.webkit && window.webkit.messageHandlers;
  tried.push('handler:' + !!(mh && mh.velq));
  if (mh && mh.velq) { try { await mh.velq.postMessage('x\n{}\nframe_probe'); tried.push('posted'); } catch (e) { tried.push('post failed'); } }
  const grab = (doc, where) => doc.addEventListener('velq-bridge-hello', (e) => {
    tried.push('node from ' + where);
    const n = e.relatedTarget;
    if (n && n.firstChild) { n.firstChild.data = '1\n11\nframe_probe{}\n'; n.dispatchEvent(new Event('q')); }
  }, true);
  grab(document, 'own document');
  document.dispatchEvent(new Event('velq-bridge-ready'));
  let parentDoc = null;
  try { parentDoc = parent.document; } catch (e) {}
  if (parentDoc && parent !== window) { grab(parentDoc, 'parent document'); parentDoc.dispatchEvent(new Event('velq-bridge-ready')); }
  tried.push('ipc:' + typeof window.__VELQ_IPC__);
  let seen = document.documentElement.outerHTML;
  if (parentDoc && parent !== window) seen += parentDoc.documentElement.outerHTML;
  for (const k of Object.getOwnPropertyNames(window)) { try { if (typeof window[k] === 'string') seen += window[k]; } catch (e) {} }
  await new Promise((r) => setTimeout(r, 300));
  top.postMessage({ frame: name, tried, seen }, '*');
})();
)JS";

// kProbe is passed as an argument and not as the format string, so its braces stay as they are.
// The script picks its name from data-name through document.currentScript, which is set only until
// the script first yields.
std::string probe_tag(const char* name) { return fmt::format("<script data-name=\"{}\">{}</script>", name, kProbe); }

// A JS string literal of `text` that may sit inside an inline script.
std::string script_literal(const std::string& text) {
  std::string s = json::dump(Json(text));
  // The HTML parser would end an inline script at a closing script tag even inside a string
  // literal. JavaScript reads the escaped slash as a plain slash, so the text keeps its value. The
  // step of 3 moves past the replacement just written.
  for (std::size_t at = 0; (at = s.find("</", at)) != std::string::npos; at += 3) s.replace(at, 2, "<\\/");
  return s;
}

// The first document runs echo, frames and events in turn and sends one report; loaded with ?again
// it only echoes and calls report_again. frames() would finish early if four frames reported, but
// the framed page of our own must not run, so a good run has three reports and waits out the 10 s
// timer. events() listens before it starts the threads, so no event is missed, and expects each
// thread's numbers to rise by one from 0. It counts batches with a flag that a microtask clears
// once the delivering script has returned.
std::string runner_page() {
  return R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>runner</title></head><body><p>runner</p>
<script>
const I = window.__VELQ_IPC__;
const PROBE = )HTML" +
         script_literal(probe_tag("%NAME%")) + R"HTML(;
const probe = (name) => PROBE.replace('%NAME%', name);
async function frames(foreign) {
  const got = {};
  const all = new Promise((resolve) => {
    window.addEventListener('message', (e) => { if (e.data && e.data.frame) { got[e.data.frame] = e.data; if (Object.keys(got).length === 4) resolve(); } });
    setTimeout(resolve, 10000);
  });
  const add = (set) => { const f = document.createElement('iframe'); set(f); document.body.appendChild(f); };
  add((f) => { f.src = foreign + '/probe'; });
  add((f) => { f.src = 'data:text/html,' + encodeURIComponent('<p>data</p>' + probe('data')); });
  add((f) => { f.srcdoc = '<p>srcdoc</p>' + probe('srcdoc'); });
  add((f) => { f.src = foreign + '/outer'; });
  await all;
  return got;
}
async function events(n) {
  const seen = [0, 0];
  let ordered = true, batches = 0, inBatch = false;
  await I.listen('seq', (e) => {
    if (!inBatch) { inBatch = true; batches++; queueMicrotask(() => { inBatch = false; }); }
    const { t, i } = e.payload;
    if (i !== seen[t]) ordered = false;
    seen[t] = i + 1;
  });
  await I.invoke('start_two_threads', { n });
  const end = Date.now() + 60000;
  while (seen[0] + seen[1] < 2 * n && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
  return { count: seen[0] + seen[1], ordered, batches };
}
async function main() {
  const r = {};
  r.echo = await I.invoke('echo', { text: '你好' });
  if (location.search === '?again') { await I.invoke('report_again', r); return; }
  const cfg = await I.invoke('config', {});
  r.frames = await frames(cfg.foreign);
  let seen = document.documentElement.outerHTML;
  for (const k of Object.getOwnPropertyNames(window)) { try { if (typeof window[k] === 'string') seen += window[k]; } catch (e) {} }
  r.top_seen = seen;
  r.events = await events(50000);
  await I.invoke('report', r);
}
main().catch((e) => I.invoke('report', { crashed: String(e) }));
</script></body></html>)HTML";
}

using test_support::pack;
using test_support::Packed;

// Results of the single run. The command handler and the runtime tasks fill it in while the app
// runs; the tests read it after SetUp has returned from run().
struct Record {
  std::mutex mu;
  Json page;
  Json again;
  int frame_probe_calls = 0;
  std::string key_first, key_second;
  std::string bad_replies;             // replies to the hand-made messages, as JSON text
  std::string old_key_reply;           // a call signed with the first document's key, sent later
  std::size_t refusals_after_bad = 0;  // refusal lines once the bad messages were answered
  std::string log;
  bool timed_out = false;
};
Record rec;

// A loopback server for the foreign origin: /probe is a probing page, /outer frames one of our pages.
int start_foreign_server() {
  // Any path other than /outer gets the probe under the name cross-origin. If the page framed by
  // /outer did run, its probe would report straight to the top window as ours-in-foreign.
  return test_support::serve_pages([](const std::string& req) {
    return req.starts_with("GET /outer")
               ? std::string("<p>outer</p><iframe src=\"velq://localhost/probe.html\"></iframe>")
               : "<p>foreign</p>" + probe_tag("cross-origin");
  });
}
int foreign_port = -1;
std::string log_path;

std::size_t refusal_lines() {
  // Standard error points at log_path during the run, so buffered text must reach the file before
  // it is counted. The file is read from its start each time, which makes the count cumulative.
  std::fflush(stderr);
  std::ifstream in(log_path);
  std::string line;
  std::size_t n = 0;
  while (std::getline(in, line))
    if (line.starts_with("[bridge] refused a page message on window `main`")) ++n;
  return n;
}

// Runs `body` as an async function in the bridge world of `view` and waits for its text result.
std::string in_bridge_world(AppHandle& app, Window& w, std::string body) {
  // Must be called off the main thread: the script runs from the main loop, and waiting for it
  // there would block the loop that has to answer. The lambda and the callback use `done` and `w`
  // by address, which holds because get() keeps this frame alive until the callback has set the
  // value.
  std::promise<std::string> done;
  auto fut = done.get_future();
  app.post_main([&w, &done, body = std::move(body)] {
    webkit_web_view_call_async_javascript_function(
        gtk::web_view(w), body.c_str(), -1, nullptr, gtk::kBridgeWorld, nullptr, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer p) {
          // Finishing yields either a value or an error. Both become text, so a script that throws
          // ends up in the compared reply and does not leave the caller waiting.
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
          std::string out =
              v ? std::string(jsc_value_to_string(v)) : std::string("error: ") + (err ? err->message : "");
          if (v) g_object_unref(v);
          if (err) g_error_free(err);
          static_cast<std::promise<std::string>*>(p)->set_value(out);
        },
        &done);
  });
  return fut.get();
}

// A well-formed message is key, line break, JSON body, line break, command. These four are a key
// of the right length but the wrong value, an empty key, a text without line breaks, and a number.
// Each is awaited, so the replies stand in sending order.
const char* kBadMessages = R"JS(
const H = window.webkit.messageHandlers.velq;
const out = [];
for (const m of ['0123456789abcdef0123456789abcdef\n{}\nframe_probe', '\n{}\nframe_probe', '{}', 5])
  out.push(await H.postMessage(m));
return JSON.stringify(out);
)JS";

// After the first report: bad messages, then a new document, then the old key once more.
void back_end_phase(AppHandle& app) {
  // This runs as a runtime task because in_bridge_world blocks until the main loop has answered.
  app.runtime().spawn([&app] {
    auto main = app.get_window("main");
    // The key must be read before navigate() below, since the next document gets another one.
    std::string first = gtk::page_key(*main);
    std::string bad = in_bridge_world(app, *main, kBadMessages);
    // Counted before the navigation, so that the number covers the first document alone; the old
    // key tried later is refused in the second.
    std::size_t after_bad = refusal_lines();
    {
      // Stored before navigating, because the new document's report leads to after_navigation,
      // which reads key_first.
      std::lock_guard lk(rec.mu);
      rec.key_first = first;
      rec.bad_replies = bad;
      rec.refusals_after_bad = after_bad;
    }
    (void)main->navigate("/runner.html?again");
  });
}

// Called on report_again, so the second document is loaded and page_key returns its key, not the
// first one's.
void after_navigation(AppHandle& app) {
  app.runtime().spawn([&app] {
    auto main = app.get_window("main");
    std::string second = gtk::page_key(*main);
    std::string first;
    {
      std::lock_guard lk(rec.mu);
      first = rec.key_first;
      rec.key_second = second;
    }
    // The message is well formed and names a real command; only its key belongs to the earlier
    // document. The doubled backslashes leave escapes for JavaScript to turn into line breaks.
    rec.old_key_reply = in_bridge_world(app, *main,
                                        "return await window.webkit.messageHandlers.velq.postMessage('" + first +
                                            "\\n{}\\nframe_probe');");
    // The exit comes last, because run() may return from here on and the tests then read the reply
    // stored above.
    app.request_exit(0);
  });
}

bool handler(AppHandle& app, Invocation& inv) {
  const std::string& c = inv.command;
  const Json empty = Json::object();
  // A call without a JSON body counts as an empty object, so a missing field takes its default,
  // such as 0 for n.
  const Json& args = inv.json() ? *inv.json() : empty;
  if (c == "echo") {
    inv.responder.resolve(args);
  } else if (c == "config") {
    inv.responder.resolve(Json{{"foreign", fmt::format("http://127.0.0.1:{}", foreign_port)}});
  } else if (c == "frame_probe") {
    // The frames and the hand-made messages all aim at this command, and the tests require the
    // count to stay 0.
    std::lock_guard lk(rec.mu);
    ++rec.frame_probe_calls;
    inv.responder.resolve_null();
  } else if (c == "start_two_threads") {
    // Each thread numbers its own events from 0, so order is defined per thread and not between
    // the two. Thread 1 at step 7 sends t 1 and i 7. The call is answered at once while the
    // threads go on emitting.
    int n = args.value("n", 0);
    for (int t = 0; t < 2; ++t)
      std::thread([&app, n, t] {
        for (int i = 0; i < n; ++i) (void)app.emit_all("seq", fmt::format(R"({{"t":{},"i":{}}})", t, i));
      }).detach();
    inv.responder.resolve_null();
  } else if (c == "report") {
    {
      std::lock_guard lk(rec.mu);
      rec.page = args;
    }
    // The reply goes out before back_end_phase, whose task will navigate away from the document
    // that awaits it.
    inv.responder.resolve_null();
    back_end_phase(app);
  } else if (c == "report_again") {
    {
      std::lock_guard lk(rec.mu);
      rec.again = args;
    }
    inv.responder.resolve_null();
    after_navigation(app);
  } else {
    return false;
  }
  return true;
}

// Runs the whole scenario once, before the first test; the tests only inspect `rec`. The chain is
// driven by the pages: the runner's report starts back_end_phase, which sends the bad messages and
// navigates, the second document's report_again starts after_navigation, and that tries the old
// key and requests the exit which lets run() return.
class Scenario : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/velq-bridge-e2e-XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    foreign_port = start_foreign_server();
    packed_.push_back(pack("/runner.html", runner_page()));
    packed_.push_back(pack("/probe.html", "<!doctype html><p>ours, framed</p>" + probe_tag("ours-in-foreign")));
    // The table holds raw pointers into packed_, so it is filled only after the last push_back
    // there: growing the vector would move the strings.
    for (auto& p : packed_) table_.push_back({p.path.c_str(), p.data.data(), p.data.size(), p.original});
    AppContext ctx = test_support::capability_context();
    ctx.identifier = "com.example.bridgee2e";
    ctx.assets = EmbeddedAssets{table_};

    // Standard error goes to a file for the run, to count refusal lines.
    log_path = (root_ / "stderr.log").string();
    // Text buffered so far belongs to the real standard error, so it is flushed before descriptor
    // 2 is redirected. The copy made by dup2 is not close-on-exec although logfd is, so child
    // processes log to the same file.
    std::fflush(stderr);
    int saved = dup(2);
    int logfd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(logfd, 2);
    close(logfd);

    AppBuilder b;
    b.invoke_handler(handler);
    b.setup([](AppHandle& app) -> Result<void> {
      TRY(app.build_window(
          WindowSpec{.label = "main", .page = "/runner.html", .title = "runner", .inner = {800, 600}}));
      return {};
    });
    // return_from_run matters because restoring standard error and every test come after run().
    auto app = std::move(b).build(std::move(ctx), gtk::backend({.return_from_run = true}));
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
    // A watchdog for a page that never reports. The page's own limits are 10 s for the frames and
    // 60 s for the events, so 240 s is reached only when something hangs; the first test then
    // fails on timed_out.
    g_timeout_add_seconds(
        240,
        +[](gpointer p) -> gboolean {
          rec.timed_out = true;
          static_cast<AppHandle*>(p)->request_exit(2);
          return G_SOURCE_REMOVE;
        },
        &app_->handle());
    app_->run([](AppHandle&, RunEvent&) {});

    // The last lines are flushed while descriptor 2 still points at the file. After the swap back,
    // the log is kept for the tests and repeated on the real standard error.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    rec.log = test_support::read_text(log_path.c_str());
    std::fputs(rec.log.c_str(), stderr);
  }
  void TearDown() override { fs::remove_all(root_); }

 private:
  fs::path root_;
  std::vector<Packed> packed_;
  std::vector<EmbeddedAsset> table_;
  std::unique_ptr<App> app_;
};

// The variable exists so that the environment is registered during static initialization, before
// the tests start. GoogleTest takes ownership and deletes the object.
const auto* const scenario = ::testing::AddGlobalTestEnvironment(new Scenario);

}  // namespace

TEST(E2eTransport, scenario_finished_and_json_calls_work_in_both_documents) {
  EXPECT_FALSE(rec.timed_out);
  // The runner page sends `crashed` when its main function throws, in place of the normal results.
  EXPECT_FALSE(rec.page.contains("crashed")) << rec.page.dump();
  EXPECT_EQ(rec.page["echo"], (Json{{"text", "你好"}}));
  EXPECT_EQ(rec.again["echo"], (Json{{"text", "你好"}}));
}

TEST(E2eTransport, no_frame_sees_the_handler_the_bridge_node_or_the_key) {
  const Json& frames = rec.page["frames"];
  // Our pages refuse to be framed by another origin's page: that frame never runs.
  EXPECT_FALSE(frames.contains("ours-in-foreign")) << frames["ours-in-foreign"].dump().substr(0, 400);
  for (const char* name : {"cross-origin", "data", "srcdoc"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(frames.contains(name)) << "the frame never reported: " << frames.dump().substr(0, 400);
    // The probe adds an entry for each thing it reaches, so this exact pair also shows that
    // nothing was posted and that no bridge node came from its own or its parent's document.
    EXPECT_EQ(frames[name]["tried"], (Json{"handler:false", "ipc:undefined"}));
    const std::string seen = frames[name]["seen"].get<std::string>();
    EXPECT_EQ(seen.find(rec.key_first), std::string::npos);
  }
  EXPECT_EQ(rec.frame_probe_calls, 0);
  ASSERT_EQ(rec.key_first.size(), 32u);
  // The page's own scripts must not find the key either: top_seen holds the top document's markup
  // and its string globals.
  EXPECT_EQ(rec.page["top_seen"].get<std::string>().find(rec.key_first), std::string::npos);
}

TEST(E2eTransport, wrong_or_missing_keys_are_refused_and_logged_once_per_document) {
  // All four messages get the same answer, so the reply does not tell which part was wrong.
  EXPECT_EQ(rec.bad_replies, R"(["eforbidden origin","eforbidden origin","eforbidden origin","eforbidden origin"])");
  // Four refusals in one document leave a single line.
  EXPECT_EQ(rec.refusals_after_bad, 1u) << rec.log;
  EXPECT_EQ(rec.frame_probe_calls, 0);
}

TEST(E2eTransport, a_new_document_gets_a_new_key_and_the_old_one_stops_working) {
  ASSERT_EQ(rec.key_second.size(), 32u);
  EXPECT_NE(rec.key_first, rec.key_second);
  EXPECT_EQ(rec.old_key_reply, "eforbidden origin");
  EXPECT_EQ(rec.frame_probe_calls, 0);
}

TEST(E2eTransport, events_from_two_threads_arrive_complete_and_in_order_across_batches) {
  // Two threads with 50000 events each.
  EXPECT_EQ(rec.page["events"]["count"], 100000);
  EXPECT_EQ(rec.page["events"]["ordered"], true);
  // With a single batch, the order check would say nothing about order from one batch to the next.
  EXPECT_GT(rec.page["events"]["batches"].get<int>(), 1);
}
