// Invoke transport benchmark, run under a display (xvfb-run -a). Compares, in one process and on
// one web context:
//   ours  : invoke through the shell (velq://localhost page, fetch POST, router, handler, reply)
//   bare  : a bare custom-scheme echo handler fetched from its own page
//   base64: the same bytes as Base64 through a script-message handler with reply
// for a small JSON object, 64 KiB and 1 MiB of bytes, and prints times and ratios. The two sides
// run in alternating rounds and each figure is the median over the rounds, so a busy machine
// disturbs both alike.
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "shell/gtk/gtk_app.hpp"

using namespace velq;
using namespace velq::shell;

namespace {

// Shared by both pages so that they measure alike. time() makes up to 20 untimed calls first, then
// awaits n calls one after another and returns the mean in milliseconds; the 1 MiB case makes 20
// and then 30.
const char* kCases = R"JS(
const sizes = { small: 0, k64: 65536, m1: 1048576 };
const iters = { small: 1000, k64: 200, m1: 30 };
function payload(n) { const b = new Uint8Array(n); for (let i = 0; i < n; i++) b[i] = (i * 7) & 255; return b; }
async function time(n, f) { for (let i = 0; i < Math.min(20, n); i++) await f(); const t = performance.now(); for (let i = 0; i < n; i++) await f(); return (performance.now() - t) / n; }
)JS";

// The page defines round() before it invokes ready, because the host calls round() by name later.
// Results come back through the report command.
const char* kOurPage = R"HTML(<!doctype html><meta charset="utf-8"><script>%CASES%
const I = window.__VELQ_IPC__;
const small = { text: 'hello 你好', n: 1, list: [1, 2, 3] };
const k64 = payload(sizes.k64), m1 = payload(sizes.m1);
window.round = async () => {
  const r = {};
  r.small = await time(iters.small, () => I.invoke('echo', small));
  r.k64 = await time(iters.k64, () => I.invoke('echo_bytes', k64));
  r.m1 = await time(iters.m1, () => I.invoke('echo_bytes', m1));
  await I.invoke('report', { r });
};
I.invoke('ready', {});
</script>)HTML";

// The same cases over plain fetch, plus the Base64 one, whose time includes encoding and decoding
// in the page. b64() works in slices of 0x8000 bytes because apply passes each byte as an argument
// and engines limit how many a call can take; 1 MiB makes 32 slices.
const char* kBarePage = R"HTML(<!doctype html><meta charset="utf-8"><script>%CASES%
function b64(bytes) { let s = ''; for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)); return btoa(s); }
function unb64(t) { const s = atob(t); const b = new Uint8Array(s.length); for (let i = 0; i < s.length; i++) b[i] = s.charCodeAt(i); return b; }
const small = { text: 'hello 你好', n: 1, list: [1, 2, 3] };
const k64 = payload(sizes.k64), m1 = payload(sizes.m1);
const post = (body, type) => fetch('bare://localhost/echo', { method: 'POST', headers: { 'Content-Type': type }, body });
window.round = async () => {
  const r = {};
  r.small = await time(iters.small, async () => JSON.parse(await (await post(JSON.stringify(small), 'application/json')).text()));
  r.k64 = await time(iters.k64, async () => (await post(k64, 'application/octet-stream')).arrayBuffer());
  r.m1 = await time(iters.m1, async () => (await post(m1, 'application/octet-stream')).arrayBuffer());
  r.m1_base64 = await time(iters.m1, async () => unb64(await window.webkit.messageHandlers.b64.postMessage(b64(m1))));
  window.webkit.messageHandlers.report.postMessage(JSON.stringify({ r }));
};
window.webkit.messageHandlers.report.postMessage(JSON.stringify({ ready: true }));
</script>)HTML";

// The marker is 7 characters long and must be in the page: without it find returns npos and
// replace throws.
std::string with_cases(const char* page) {
  std::string s = page;
  s.replace(s.find("%CASES%"), 7, kCases);
  return s;
}

struct Packed {
  std::vector<unsigned char> data;
  std::size_t original;
};
// The buffer starts at Brotli's worst-case size. n goes in as that capacity and comes back as the
// number of bytes written, to which the buffer is then cut. The original size is kept beside the
// data for the asset table.
Packed pack(const std::string& s) {
  Packed p{std::vector<unsigned char>(BrotliEncoderMaxCompressedSize(s.size()) + 16), s.size()};
  std::size_t n = p.data.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, s.size(), reinterpret_cast<const uint8_t*>(s.data()),
                        &n, p.data.data());
  p.data.resize(n);
  return p;
}

constexpr int kRounds = 7;
// One entry per finished round. The two sizes are also the schedule: next_step compares them to
// decide whose turn it is.
std::vector<Json> ours_rounds, ref_rounds;
AppHandle* g_app = nullptr;
WebKitWebView* ours_view = nullptr;
WebKitWebView* ref_view = nullptr;
bool ours_ready = false, ref_ready = false;

// The script's result is not collected, as no callback is given; a page reports back by its own
// message. The -1 says the script is NUL-terminated.
void eval(WebKitWebView* v, const char* js) {
  webkit_web_view_evaluate_javascript(v, js, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Alternates: ours, reference, ours, ... until every round is done.
void next_step() {
  if (!ours_ready || !ref_ready) return;
  // Equal counts mean it is our turn, otherwise the reference's: 0/0 runs ours, 1/0 the reference,
  // 1/1 ours again, and 7/7 ends the program.
  if (ours_rounds.size() == ref_rounds.size()) {
    if (ours_rounds.size() == kRounds) return g_app->request_exit(0);
    eval(ours_view, "round()");
  } else {
    eval(ref_view, "round()");
  }
}

// Needs at least one round, and the key in each of them. With 7 rounds it takes index 3 of the
// sorted times.
double median(const std::vector<Json>& rounds, const char* key) {
  std::vector<double> v;
  for (const auto& r : rounds) v.push_back(r[key].get<double>());
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Answers /echo with the posted bytes and any other path with the benchmark page, so page and
// fetches share one origin.
void on_bare(WebKitURISchemeRequest* req, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(req);
  std::string body;
  std::string type = "text/html";
  if (path == "/echo") {
    // A request without a body gives no stream and is echoed as empty. The loop stops at the end
    // of the stream (0) or on an error (-1).
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(req)) {
      char buf[65536];
      gssize n;
      while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0) body.append(buf, static_cast<std::size_t>(n));
      g_object_unref(in);
    }
    type = "application/octet-stream";
  } else {
    body = with_cases(kBarePage);
  }
  // The string moves to the heap so that the response can read it after this function returns,
  // without another copy. The GBytes owns it from here and deletes it when its last reference
  // goes.
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(resp, type.c_str());
  webkit_uri_scheme_request_finish_with_response(req, resp);
  // These drop only this function's references; WebKit holds its own for as long as it is sending.
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Decodes the text and encodes it again instead of returning it as it came, so the host side of
// the round trip carries the Base64 cost in both directions. Returning TRUE tells WebKit that the
// reply is handled here.
gboolean on_b64(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  gsize len = 0;
  guchar* raw = g_base64_decode(text, &len);
  gchar* again = g_base64_encode(raw, len);
  JSCValue* out = jsc_value_new_string(jsc_value_get_context(value), again);
  webkit_script_message_reply_return_value(reply, out);
  g_object_unref(out);
  g_free(again);
  g_free(raw);
  g_free(text);
  return TRUE;
}

// Receives both messages of the reference page: the ready notice, and the times of one round.
// Either one may let the next step run; text that does not parse is dropped.
void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  auto j = json::parse(text);
  g_free(text);
  if (!j) return;
  if (j->contains("ready")) ref_ready = true;
  else ref_rounds.push_back((*j)["r"]);
  next_step();
}

// Builds the reference view on the web context the shell already uses, so both sides share it.
void open_reference(AppHandle& app) {
  WebKitWebContext* ctx = gtk::web_context(app);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sm, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "bare");
  webkit_web_context_register_uri_scheme(ctx, "bare", on_bare, nullptr, nullptr);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "b64", nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, "report");
  // The handlers are registered and connected before the page loads, because its script posts the
  // ready message while loading.
  g_signal_connect(ucm, "script-message-with-reply-received::b64", G_CALLBACK(on_b64), nullptr);
  g_signal_connect(ucm, "script-message-received::report", G_CALLBACK(on_report), nullptr);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Context and content manager can be set only at construction, hence g_object_new with both
  // properties.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_window_set_default_size(GTK_WINDOW(win), 400, 300);
  gtk_widget_show_all(win);
  ref_view = view;
  webkit_web_view_load_uri(view, "bare://localhost/bench.html");
}

}  // namespace

int main() {
  // The asset table points into this buffer, so it must stay alive and unchanged until run has
  // returned.
  Packed page = pack(with_cases(kOurPage));
  EmbeddedAsset table[] = {{"/bench.html", page.data.data(), page.data.size(), page.original}};
  AppContext ctx;
  ctx.identifier = "com.example.shellbench";
  ctx.version = "0";
  ctx.assets = EmbeddedAssets{table};
  AppBuilder b;
  b.invoke_handler([](AppHandle&, Invocation& inv) {
    if (inv.command == "echo") {
      inv.responder.resolve(*inv.json());
    } else if (inv.command == "echo_bytes") {
      // Moves the bytes from request to reply without copying. The body must hold Bytes, or
      // std::get throws.
      inv.responder.resolve_bytes(std::move(std::get<Bytes>(inv.body)));
    } else if (inv.command == "ready") {
      // Our page is loaded by now, and only then is the reference opened. The reference's own
      // ready message therefore comes second and starts the first round.
      ours_ready = true;
      ours_view = gtk::web_view(*inv.window);
      inv.responder.resolve_null();
      open_reference(*g_app);
    } else if (inv.command == "report") {
      // Puts our count one ahead, which makes next_step pick the reference.
      ours_rounds.push_back((*inv.json())["r"]);
      inv.responder.resolve_null();
      g_app->post_main(next_step);  // after the answer has gone out
    } else {
      return false;
    }
    return true;
  });
  b.setup([](AppHandle& app) -> Result<void> {
    // Set before the window is built, since the page's ready command uses it.
    g_app = &app;
    TRY(app.build_window(WindowSpec{.label = "main", .page = "/bench.html", .title = "bench", .inner = {400, 300}}));
    return {};
  });
  auto app = std::move(b).build(std::move(ctx), gtk::backend({.return_from_run = true}));
  if (!app) {
    std::fprintf(stderr, "cannot build the app: %s\n", app.error().c_str());
    return 1;
  }
  (*app)->run([](AppHandle&, RunEvent&) {});
  // The reference runs second in each round, so its full count means ours is full too. It falls
  // short if the loop ended early.
  if (ref_rounds.size() != kRounds) {
    std::fprintf(stderr, "benchmark did not finish\n");
    return 1;
  }
  std::printf("median of %d alternating rounds, ms per round trip\n", kRounds);
  std::printf("%-30s %10s %10s %8s\n", "case", "ours", "reference", "ratio");
  auto row = [](const char* name, const char* key) {
    double o = median(ours_rounds, key), r = median(ref_rounds, key);
    std::printf("%-30s %10.4f %10.4f %8.2f  (ours / bare scheme, target <= 1.3)\n", name, o, r, o / r);
  };
  row("small JSON", "small");
  row("64 KiB bytes", "k64");
  row("1 MiB bytes", "m1");
  // This ratio is turned round, Base64 time over ours, so higher is better here, while lower is
  // better in the rows above. The targets are only printed and do not affect the exit code.
  double o = median(ours_rounds, "m1"), b64 = median(ref_rounds, "m1_base64");
  std::printf("%-30s %10.4f %10.4f %8.2f  (Base64 / ours, target >= 3)\n", "1 MiB vs Base64 script message", o, b64,
              b64 / o);
  return 0;
}
