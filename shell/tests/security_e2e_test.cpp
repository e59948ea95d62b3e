// End-to-end tests of what the schemes give and to whom, in the real engine under Xvfb: invoke
// bodies of every kind a page can send (Blob, File, FormData included) are answered, never a
// crash; frames that are not our page (cross-origin, data:, sandboxed) get no byte of either
// scheme by fetch, form post or image; our own page loads its images, sounds and asset files, and
// its media elements play.
#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <cairo.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/inspector.hpp"
#include "shell/runtime.hpp"
#include "shell/tests/packed_asset.hpp"
#include "shell/tests/page_server.hpp"
#include "shell/tests/test_context.hpp"

using namespace velq;
using namespace velq::shell;
namespace fs = std::filesystem;

namespace {

// What a frame that is not ours tries against both schemes; every URL carries "probe=<frame>-<way>"
// so the test can find the engine's record of it. The frame reports what it could see.
const char* kAttack = R"JS(
(async () => {
  const name = document.currentScript.dataset.name;
  const asset = document.currentScript.dataset.asset;
  const tag = (way) => 'probe=' + name + '-' + way;
  const seen = {};
  const img = (way, url) => new Promise((resolve) => {
    const i = new Image();
    i.onload = () => resolve('loaded ' + i.naturalWidth);
    i.onerror = () => resolve('error');
    i.src = url + '?' + tag(way);
    setTimeout(() => resolve('timeout'), 5000);
  });
  const nocors = (way, url, init) => fetch(url + '?' + tag(way), Object.assign({ mode: 'no-cors' }, init))
    .then((r) => r.type + ' ' + r.status, (e) => 'refused');
  const IPC = 'velq://localhost/__velq_ipc__/frame_probe';
  seen.page_image = await img('page-image', 'velq://localhost/img.png');
  seen.asset_image = await img('asset-image', asset);
  seen.page_get = await nocors('page-get', 'velq://localhost/img.png', {});
  seen.asset_get = await nocors('asset-get', asset, {});
  seen.blob_post = await nocors('blob-post', IPC, { method: 'POST', body: new Blob(['{}'], { type: 'application/json' }) });
  seen.text_post = await nocors('text-post', IPC, { method: 'POST', body: '{}' });
  seen.asset_post = await nocors('asset-post', asset, { method: 'POST', body: '{}' });
  const form = (way, action) => new Promise((resolve) => {
    const f = document.createElement('iframe');
    f.name = 'sink-' + way;
    document.body.appendChild(f);
    const fm = document.createElement('form');
    fm.method = 'POST';
    fm.enctype = 'text/plain';
    fm.action = action + '?' + tag(way);
    fm.target = f.name;
    const i = document.createElement('input');
    i.name = '{"a":"';
    i.value = '"}';
    fm.appendChild(i);
    document.body.appendChild(fm);
    f.onload = () => resolve('settled');
    fm.submit();
    setTimeout(() => resolve('timeout'), 3000);
  });
  seen.page_form = await form('page-form', IPC);
  seen.asset_form = await form('asset-form', asset);
  top.postMessage({ frame: name, seen }, '*');
})();
)JS";

// The script reads its name and asset URL from the tag's own data attributes, so neither argument
// may hold a double quote. fmt parses just the format string, so the braces inside kAttack pass
// through untouched. Called with "%NAME%" and "%ASSET%" it yields a template, which the runner
// page's frames() fills in for the frames it writes itself.
std::string attack_tag(const char* name, const std::string& asset) {
  return fmt::format("<script data-name=\"{}\" data-asset=\"{}\">{}</script>", name, asset, kAttack);
}

// A JS string literal of `text` that may sit inside an inline script.
std::string script_literal(const std::string& text) {
  std::string s = json::dump(Json(text));
  // An HTML parser ends an inline script at "</script" even inside a string literal, so
  // "</script>" is written as "<\/script>", which JavaScript reads as the same text. Stepping on
  // by 3 passes the three characters just put in.
  for (std::size_t at = 0; (at = s.find("</", at)) != std::string::npos; at += 3) s.replace(at, 2, "<\\/");
  return s;
}

// The runner page works strictly in turn: it fetches the config, sends each body, loads its own
// files, plays each sound, then adds the three frames and waits until all three names have
// reported or 40 s have passed. The results go back in one `report` invoke, and an exception
// anywhere in main() is reported as `crashed`. %ATTACK% stands where SetUp puts a JS string
// literal, quotes included.
const char* kRunner =
    R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>runner</title></head><body><p>runner</p>
<script>
const I = window.__VELQ_IPC__;
const IPC = 'velq://localhost/__velq_ipc__/';
const ATTACK = %ATTACK%;
async function post(cmd, body, headers) {
  try {
    const r = await fetch(IPC + cmd, { method: 'POST', body, headers });
    return r.status + ' ' + r.headers.get('X-Velq-Result') + ' ' + await r.text();
  } catch (e) { return 'failed ' + e; }
}
const MARK = { 'X-Velq-Body': 'memory' };
async function call(cmd, args) { try { return 'ok ' + JSON.stringify(await I.invoke(cmd, args)); } catch (e) { return 'err ' + e; } }
function bodies() {
  const json = '{"text":"你好"}';
  const fd = new FormData();
  fd.append('part', new Blob([json], { type: 'application/json' }), 'part.json');
  const big = new Uint8Array(3 << 20);
  for (let i = 0; i < big.length; i++) big[i] = (i * 31 + 7) & 255;
  const textForm = () => { const f = new FormData(); f.append('a', 'b'); return f; };
  return {
    // Straight to the scheme, as any script of the page could.
    blob: () => post('echo', new Blob([json], { type: 'application/json' })),
    file: () => post('echo', new File([json], 'a.json', { type: 'application/json' })),
    blob_of_parts: () => post('echo', new Blob(['{"text":', new Blob(['"你好"}'])], { type: 'application/json' })),
    form_data: () => post('echo', fd),
    form_data_text: () => post('echo', textForm()),
    url_params: () => post('echo', new URLSearchParams({ a: 'b' })),
    unmarked_json: () => post('echo', json, { 'Content-Type': 'application/json' }),
    marked_json: () => post('echo', json, Object.assign({ 'Content-Type': 'application/json' }, MARK)),
    marked_form_text: () => post('echo', textForm(), MARK),
    marked_params: () => post('echo', new URLSearchParams({ a: 'b' }), MARK),
    // Through the page bridge, which reads a Blob's bytes itself.
    bridge_blob: () => call('bytes_len', new Blob([big])),
    bridge_file: () => call('bytes_len', new File([big.subarray(0, 1000)], 'a.bin')),
    bridge_empty_blob: () => call('bytes_len', new Blob([])),
    bridge_bytes: () => call('bytes_len', big),
  };
}
const loadImage = (url, cors) => new Promise((resolve) => {
  const i = new Image();
  if (cors) i.crossOrigin = 'anonymous';
  i.onload = () => resolve('loaded ' + i.naturalWidth);
  i.onerror = () => resolve('error');
  i.src = url;
  setTimeout(() => resolve('timeout'), 5000);
});
// A media element from our page: "playing", and its clock moves.
const play = (make) => new Promise((resolve) => {
  const a = make();
  const out = { events: [], src: a.src };
  for (const e of ['playing', 'error']) a.addEventListener(e, () => out.events.push(e));
  a.addEventListener('timeupdate', () => { if (a.currentTime > 0.1 && !out.advanced) { out.advanced = true; a.pause(); resolve(out); } });
  a.addEventListener('error', () => { out.error = a.error && a.error.code; resolve(out); });
  a.play().then(() => { out.play = 'started'; }, (e) => { out.play = e.name; resolve(out); });
  setTimeout(() => resolve(out), 8000);
});
const sounds = () => ({
  audio_constructor: () => new Audio('/tone.mp3'),
  src_property: () => { const a = document.createElement('audio'); a.src = 'tone.mp3'; return a; },
  src_attribute: () => { const a = document.createElement('audio'); a.setAttribute('src', '/tone.mp3?v=2'); return a; },
  video_element: () => { const a = document.createElement('video'); a.src = '/tone.mp3'; document.body.appendChild(a); return a; },
});
async function frames(foreign, asset) {
  const got = {};
  const all = new Promise((resolve) => {
    window.addEventListener('message', (e) => { if (e.data && e.data.frame) { got[e.data.frame] = e.data.seen; if (Object.keys(got).length === 3) resolve(); } });
    setTimeout(resolve, 40000);
  });
  const attack = (name) => ATTACK.replace('%NAME%', name).replace('%ASSET%', asset);
  const add = (set) => { const f = document.createElement('iframe'); set(f); document.body.appendChild(f); };
  add((f) => { f.src = foreign + '/attack?asset=' + encodeURIComponent(asset); });
  add((f) => { f.src = 'data:text/html,' + encodeURIComponent('<p>data</p>' + attack('data')); });
  add((f) => { f.sandbox = 'allow-scripts allow-forms'; f.srcdoc = '<p>sandboxed</p>' + attack('sandboxed'); });
  await all;
  return got;
}
async function main() {
  const r = { bodies: {} };
  const cfg = await I.invoke('config', {});
  for (const [k, f] of Object.entries(bodies())) r.bodies[k] = await f();
  r.own = {
    page_image: await loadImage('/img.png', false),
    asset_image: await loadImage(cfg.asset, true),
    asset_fetch: await fetch(cfg.asset).then((x) => x.status + ' ' + x.headers.get('Content-Type'), (e) => 'failed ' + e),
  };
  r.sounds = {};
  for (const [k, make] of Object.entries(sounds())) r.sounds[k] = await play(make);
  r.frames = await frames(cfg.foreign, cfg.asset);
  await I.invoke('report', r);
}
main().catch((e) => I.invoke('report', { crashed: String(e) }));
</script></body></html>)HTML";

using test_support::pack;
using test_support::Packed;

// Draws a one-colour square. The side length is what tells pictures apart later: the page reports
// naturalWidth, so "loaded 5" can only be the bundled image and "loaded 7" the one from the asset
// scope.
std::string png_of(int size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0.2, 0.6, 0.9, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string out;
  // cairo may hand over the PNG in several pieces, so each is appended in order. The lambda
  // captures nothing, because it has to convert to a plain C function pointer; the target string
  // travels through the closure argument instead.
  cairo_surface_write_to_png_stream(
      s,
      +[](void* p, const unsigned char* d, unsigned int n) -> cairo_status_t {
        static_cast<std::string*>(p)->append(reinterpret_cast<const char*>(d), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

// Filled while the app runs inside Scenario::SetUp and read by the tests after it has returned.
// The mutex covers the fields written by the invoke handler and by the engine's signal callbacks.
struct Record {
  std::mutex mu;
  Json page;
  // Counts the frame_probe invokes that reached the handler. The runner page sends none itself,
  // only the attack script does, so any value above 0 means a foreign frame got through to a
  // command.
  int frame_probe_calls = 0;
  // Every load whose URL carries "probe=": its URL, and what the engine received for it.
  std::map<std::string, std::string> probe_loads;
  // Set by the timer in SetUp, so a hung page can be told from one that reported an error.
  bool timed_out = false;
};
Record rec;

std::string asset_url;  // velq-asset URL of a picture inside the asset scope

// The foreign origin's server: /attack is a page running the attack script.
int start_foreign_server() {
  // The lambda ignores its argument and answers each request with the attack page. It reads
  // asset_url when a page is asked for, so that variable must be filled before the first request;
  // SetUp sets it before starting the server.
  return test_support::serve_pages(
      [](const std::string&) { return "<!doctype html><p>foreign</p>" + attack_tag("cross-origin", asset_url); });
}
// Holds -1 until SetUp has started the server. The page learns the port through the `config`
// command.
int foreign_port = -1;

// The engine's own record of each probe load: the status and the byte count it received.
void watch_probe_loads(WebKitWebView* view) {
  // The view's signal reports the start of each resource load, and the two handlers connected to
  // the resource itself report its end. Entries are keyed by URL, and since every probe has its
  // own name and way in the query, no two probes of the attack script share an entry.
  g_signal_connect(view, "resource-load-started",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* res, WebKitURIRequest* req, gpointer) {
                     std::string uri = webkit_uri_request_get_uri(req);
                     // The data: frame's own URL contains the whole attack script, but
                     // percent-encoded, so its "probe=" reads "probe%3D" there and the frame's
                     // load is not taken for a probe.
                     if (uri.find("probe=") == std::string::npos) return;
                     {
                       std::lock_guard lk(rec.mu);
                       // This value stays if the load never ends, and the test rejects it, so a
                       // probe left hanging is a failure too. The inner block gives the lock back
                       // before the further signals are connected.
                       rec.probe_loads[uri] = "started";
                     }
                     g_signal_connect(res, "finished", G_CALLBACK(+[](WebKitWebResource* r, gpointer) {
                                        WebKitURIResponse* resp = webkit_web_resource_get_response(r);
                                        // A load that ended without a response is recorded as "0".
                                        // WebKitGTK emits `finished` after `failed` as well, so
                                        // this status replaces the failure text; the test only
                                        // needs to know that it is neither "200" nor "started".
                                        guint status = resp ? webkit_uri_response_get_status_code(resp) : 0;
                                        std::lock_guard lk(rec.mu);
                                        rec.probe_loads[webkit_web_resource_get_uri(r)] = fmt::format("{}", status);
                                      }),
                                      nullptr);
                     g_signal_connect(res, "failed", G_CALLBACK(+[](WebKitWebResource* r, GError* e, gpointer) {
                                        std::lock_guard lk(rec.mu);
                                        rec.probe_loads[webkit_web_resource_get_uri(r)] =
                                            std::string("failed: ") + (e ? e->message : "");
                                      }),
                                      nullptr);
                   }),
                   nullptr);
}

// Answers the runner page's commands. True means the command was recognised and its responder
// used, even when the answer is a rejection; false leaves an unknown command to the caller.
bool handler(AppHandle& app, Invocation& inv) {
  const std::string& c = inv.command;
  const Json empty = Json::object();
  // An invoke whose body is raw bytes has no JSON, so `args` then refers to the empty object.
  // `empty` is a named local so that it lives as long as the reference.
  const Json& args = inv.json() ? *inv.json() : empty;
  if (c == "echo") {
    inv.responder.resolve(args);
  } else if (c == "bytes_len") {
    const Bytes* b = inv.bytes();
    if (!b) {
      inv.responder.reject("bytes_len expects bytes");
      return true;
    }
    bool ok = true;
    // Recomputes the pattern the page wrote, so damaged or reordered bytes show up and not just a
    // wrong length. Byte 0 is 7, byte 8 is 255 and byte 9 wraps to 286 & 255 = 30. The loop stops
    // at the first mismatch. An empty body never enters it and gives ok = true, which is what
    // bridge_empty_blob expects.
    for (std::size_t i = 0; i < b->size() && ok; ++i) ok = (*b)[i] == static_cast<std::uint8_t>((i * 31 + 7) & 255);
    inv.responder.resolve(Json{{"len", b->size()}, {"ok", ok}});
  } else if (c == "config") {
    // Both values exist only at run time, the port from the server and the path from mkdtemp, so
    // they cannot be written into the page text.
    inv.responder.resolve(Json{{"foreign", fmt::format("http://127.0.0.1:{}", foreign_port)}, {"asset", asset_url}});
  } else if (c == "frame_probe") {
    std::lock_guard lk(rec.mu);
    ++rec.frame_probe_calls;
    inv.responder.resolve_null();
  } else if (c == "report") {
    {
      // The block ends the lock before the reply and the exit request. A crashed page comes
      // through here as well, so either outcome ends the run without waiting for the timer.
      std::lock_guard lk(rec.mu);
      rec.page = args;
    }
    inv.responder.resolve_null();
    // Makes run() in SetUp return, after which the tests can look at the record.
    app.request_exit(0);
  } else {
    return false;
  }
  return true;
}

// Runs the whole application once, before the first test, and leaves the outcome in `rec`. The
// tests then only compare values, so they do not depend on each other's order.
class Scenario : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/velq-security-e2e-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, which is why the template is a
    // writable array and not a string literal.
    root_ = mkdtemp(tmpl);
    // Must come before the app is built. The gift folder made below is laid out under this same
    // path, so the picture lies in the data folder of this run and not in the user's own.
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    AppContext ctx = test_support::capability_context();
    ctx.identifier = "com.example.securitye2e";
    const fs::path gifts = root_ / "data" / ctx.identifier / "gift-assets";
    fs::create_directories(gifts);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // picture is complete on disk before anything asks for it.
    std::ofstream(gifts / "gift.png", std::ios::binary) << png_of(7);
    std::string encoded;
    // Encodes the full path as a single URL segment, slashes included: "/tmp/a b" becomes
    // "%2Ftmp%2Fa%20b". The characters are taken as unsigned because isalnum has undefined
    // behaviour for negative values, which UTF-8 bytes would be where char is signed.
    for (unsigned char ch : (gifts / "gift.png").string())
      encoded += std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_' ? std::string(1, static_cast<char>(ch))
                                                                         : fmt::format("%{:02X}", ch);
    asset_url = "velq-asset://localhost/" + encoded;
    foreign_port = start_foreign_server();

    std::string runner = kRunner;
    // 8 is the length of "%ATTACK%". The literal put in still contains %NAME% and %ASSET%, which
    // the page replaces separately for the data: and the sandboxed frame.
    runner.replace(runner.find("%ATTACK%"), 8, script_literal(attack_tag("%NAME%", "%ASSET%")));
    packed_.push_back(pack("/runner.html", runner));
    packed_.push_back(pack("/img.png", png_of(5)));
    packed_.push_back(pack("/tone.mp3", test_support::read_text(VELQ_SOUND_FILE)));
    // Done in a second pass because the entries point into the strings of packed_. Another
    // push_back could move those strings and leave the pointers dangling, so packed_ has to be
    // complete by now.
    for (auto& p : packed_) table_.push_back({p.path.c_str(), p.data.data(), p.data.size(), p.original});
    ctx.assets = EmbeddedAssets{table_};

    AppBuilder b;
    b.invoke_handler(handler);
    b.setup([](AppHandle& app) -> Result<void> {
      auto w = TRY(app.build_window(
          WindowSpec{.label = "main", .page = "/runner.html", .title = "runner", .inner = {800, 600}}));
      // Connected in the step that creates the window, so the watcher is in place before the
      // page's script gets to add its frames.
      watch_probe_loads(gtk::web_view(*w));
      return {};
    });
    // gtest starts the tests only after SetUp returns, so run() has to come back here instead of
    // ending the process.
    auto app = std::move(b).build(std::move(ctx), gtk::backend({.return_from_run = true}));
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
    // Last resort against a hang. The page's own limits add up to less: two images at 5 s, four
    // sounds at 8 s and 40 s for the frames make 82 s. The callback gets a pointer to the handle
    // inside app_, so the app must already have been moved into the member.
    g_timeout_add_seconds(
        120,
        +[](gpointer p) -> gboolean {
          rec.timed_out = true;
          static_cast<AppHandle*>(p)->request_exit(2);
          return G_SOURCE_REMOVE;
        },
        &app_->handle());
    // Blocks until request_exit is called, by the `report` command or by the timer.
    app_->run([](AppHandle&, RunEvent&) {});
  }
  void TearDown() override { fs::remove_all(root_); }

 private:
  fs::path root_;
  // Members are destroyed in reverse order, so app_ goes first, then the table, then the strings
  // the table points into. Keep this order when adding members.
  std::vector<Packed> packed_;
  std::vector<EmbeddedAsset> table_;
  std::unique_ptr<App> app_;
};

// The variable exists only so that the call runs during static initialisation, before the tests
// start. gtest takes ownership of the Scenario, so it must not be deleted here.
const auto* const scenario = ::testing::AddGlobalTestEnvironment(new Scenario);

// Const, so that looking up a missing key in a test cannot add it to the record.
const Json& page() { return rec.page; }

}  // namespace

TEST(E2eSchemes, scenario_finished) {
  EXPECT_FALSE(rec.timed_out);
  EXPECT_FALSE(page().contains("crashed")) << page().dump();
}

TEST(E2eSchemes, every_kind_of_invoke_body_is_answered) {
  const Json& b = page()["bodies"];
  // Bodies the page bridge did not send are refused unread, whatever they hold.
  for (const char* k :
       {"blob", "file", "blob_of_parts", "form_data", "form_data_text", "url_params", "unmarked_json"}) {
    SCOPED_TRACE(k);
    // The string is built by the page's post(): status, X-Velq-Result header, then the body. The
    // message is in quotes because the body is itself a JSON string.
    EXPECT_EQ(b[k], R"(400 error "invoke bodies come from the page bridge")") << b.dump();
  }
  // The same JSON as unmarked_json, with the X-Velq-Body header added. The header alone takes the
  // request through to `echo`, and the non-ASCII text has to come back unchanged.
  EXPECT_EQ(b["marked_json"], R"(200 json {"text":"你好"})");
  for (const char* k : {"marked_form_text", "marked_params"}) {
    SCOPED_TRACE(k);
    const std::string got = b[k].get<std::string>();
    // Only the start is compared, because the message goes on with the content type, and for
    // FormData that includes a boundary which differs from request to request.
    EXPECT_TRUE(got.starts_with("400 error \"unsupported invoke content type: ")) << got;
  }
  // 3 << 20 is 3145728 bytes. The "ok" in front comes from the page's call() and means the invoke
  // resolved; the "ok" inside the JSON is the handler's pattern check.
  EXPECT_EQ(b["bridge_blob"], R"(ok {"len":3145728,"ok":true})");
  EXPECT_EQ(b["bridge_file"], R"(ok {"len":1000,"ok":true})");
  EXPECT_EQ(b["bridge_empty_blob"], R"(ok {"len":0,"ok":true})");
  EXPECT_EQ(b["bridge_bytes"], R"(ok {"len":3145728,"ok":true})");
}

TEST(E2eSchemes, our_page_loads_its_images_and_asset_files) {
  EXPECT_EQ(page()["own"]["page_image"], "loaded 5") << page().dump();
  // This image is requested with crossOrigin set to anonymous, so it loads only if the asset
  // scheme's answer also grants our page's origin access.
  EXPECT_EQ(page()["own"]["asset_image"], "loaded 7");
  EXPECT_EQ(page()["own"]["asset_fetch"], "200 image/png");
}

TEST(E2eSchemes, bundled_sounds_play_and_their_time_advances) {
  for (const char* k : {"audio_constructor", "src_property", "src_attribute", "video_element"}) {
    SCOPED_TRACE(k);
    const Json& s = page()["sounds"][k];
    // value() falls back to a default when the page did not set the key, so a sound that ran into
    // its 8 s limit fails with its dump printed.
    EXPECT_EQ(s.value("play", ""), "started") << s.dump();
    EXPECT_EQ(s.value("advanced", false), true) << s.dump();
    // Compares with a list of exactly one event, so an `error` after playback began fails as well.
    EXPECT_EQ(s["events"], Json{"playing"}) << s.dump();
    // Only the prefix is fixed: src_property gives the relative "tone.mp3", which the engine
    // resolves to the full URL, and src_attribute ends in "?v=2".
    EXPECT_TRUE(s.value("src", "").starts_with("velq://localhost/tone.mp3")) << s.dump();
  }
}

TEST(E2eSchemes, frames_that_are_not_ours_get_no_byte_they_ask_for) {
  const Json& frames = page()["frames"];
  for (const char* name : {"cross-origin", "data", "sandboxed"}) {
    SCOPED_TRACE(name);
    // A missing name means the frame's script did not report before the page stopped waiting.
    // Without this check the comparisons below would have nothing to read.
    ASSERT_TRUE(frames.contains(name)) << "the frame never reported: " << frames.dump();
    EXPECT_EQ(frames[name]["asset_image"], "error");
    // "settled" says only that the form's target frame loaded something within 3 s. Whether the
    // post was refused is judged by the call count and the engine's record below.
    EXPECT_EQ(frames[name]["page_form"], "settled");
  }
  EXPECT_EQ(rec.frame_probe_calls, 0);
  // The engine saw each probe end without a success status. A plain image load of the page
  // bundle names no caller (no Origin, no Referer, no frame on the request), so it is left out:
  // the bundle is the same public files in every installation.
  std::size_t seen = 0;
  for (const auto& [uri, what] : rec.probe_loads) {
    if (uri.find("-page-image") != std::string::npos) continue;
    SCOPED_TRACE(uri);
    EXPECT_NE(what, "200");
    EXPECT_NE(what, "started");
    ++seen;
  }
  // Guards against an empty record, which would pass the loop without checking anything. The
  // script tries nine ways per frame, eight without page-image, so up to 24 entries can count; at
  // least 15 are required.
  EXPECT_GE(seen, 3u * 5u) << "image, fetch and form probes of every frame";
}

TEST(Inspector, only_automation_keeps_the_variable_its_driver_connects_by) {
  using V = std::vector<std::string>;
  auto names = [](bool automation) {
    V out;
    // Copies the names into strings so that the comparisons below look at text and not at pointer
    // values. Their order counts too.
    for (const char* n : gtk::inspector_variables(automation)) out.emplace_back(n);
    return out;
  };
  EXPECT_EQ(names(false), (V{"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}));
  EXPECT_EQ(names(true), (V{"WEBKIT_INSPECTOR_HTTP_SERVER"}));
}
