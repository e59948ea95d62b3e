// End-to-end test of global shortcuts under Xvfb: a page registers one shortcut for each set of
// modifiers, the back end presses each with xdotool (a real key press through the X server), and
// the page records which shortcuts fired, up to a sentinel press that ends each case.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <mutex>

#include "shell/gtk/gtk_app.hpp"
#include "shell/runtime.hpp"
#include "shell/tests/page_app.hpp"

using namespace velq;
using namespace velq::shell;
namespace fs = std::filesystem;

// Handed to posix_spawnp so that xdotool inherits DISPLAY and reaches the same X server as the
// app.
extern char** environ;

namespace {

// Shortcut as a page writes it, and the keys xdotool presses for it.
struct Case {
  const char* shortcut;
  const char* press;
};
// The shortcut text is also the key of the page's result object, so each entry needs a different
// one.
const Case kCases[] = {
    {"CommandOrControl+K", "ctrl+k"},
    {"Alt+K", "alt+k"},
    {"Shift+F7", "shift+F7"},
    {"CommandOrControl+Shift+K", "ctrl+shift+k"},
    {"CommandOrControl+Alt+K", "ctrl+alt+k"},
    {"Alt+Shift+K", "alt+shift+k"},
    {"CommandOrControl+Alt+Shift+K", "ctrl+alt+shift+k"},
    {"Super+Shift+K", "super+shift+k"},
    {"CommandOrControl+Shift+1", "ctrl+shift+1"},
    {"CommandOrControl+Shift+F5", "ctrl+shift+F5"},
    {"CommandOrControl+Shift+Space", "ctrl+shift+space"},
    {"CommandOrControl+Shift+Comma", "ctrl+shift+comma"},
    {"CommandOrControl+Shift+Up", "ctrl+shift+Up"},
    {"CommandOrControl+Alt+Period", "ctrl+alt+period"},
};
// Pressed after each case's own keys. Once it has fired, the earlier press has had its turn, so a
// shortcut that did not fire shows up as an empty list without waiting for a timeout. It must
// differ from every entry in kCases, because the page removes it from the results.
const Case kSentinel = {"CommandOrControl+Alt+Z", "ctrl+alt+z"};

// All shortcuts share one channel, which adds each name to `fired`. until() tests its condition
// once straight away, since the sentinel may have fired before the wait began, and again on each
// message. A good case yields an entry such as "Alt+K": ["Alt+K"]; if the sentinel stays away for
// 10 s the entry is the text 'no sentinel'.
const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>shortcuts</title><p>shortcuts</p>
<script>
const I = window.__VELQ_IPC__;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function main() {
  const { cases, sentinel } = await I.invoke('cases', {});
  let fired = [];
  let wake = null;
  const ch = I.channel((m) => { fired.push(m.shortcut); if (wake) wake(); });
  for (const c of [...cases, sentinel]) await I.invoke('plugin:global-shortcut|register', { shortcut: c.shortcut, handler: ch });
  const until = (pred, ms) => new Promise((resolve) => {
    const t = setTimeout(() => { wake = null; resolve(false); }, ms);
    wake = () => { if (pred()) { clearTimeout(t); wake = null; resolve(true); } };
    wake();
  });
  // The sentinel fires once before the cases: on a busy machine the first press after the grabs
  // was seen to go missing.
  for (let i = 0; i < 5 && !fired.includes(sentinel.shortcut); i++) {
    await I.invoke('press', { keys: sentinel.press });
    await until(() => fired.includes(sentinel.shortcut), 3000);
  }
  const out = {};
  for (const c of cases) {
    fired = [];
    await I.invoke('press', { keys: c.press });
    await I.invoke('press', { keys: sentinel.press });
    await until(() => fired.includes(sentinel.shortcut), 10000);
    out[c.shortcut] = fired.includes(sentinel.shortcut) ? fired.filter((s) => s !== sentinel.shortcut) : 'no sentinel';
  }
  await I.invoke('report', out);
}
main().catch((e) => I.invoke('report', { crashed: String(e) }));
</script>)HTML";

struct Record {
  std::mutex mu;
  Json page;
  bool timed_out = false;
};
Record rec;

// Returns xdotool's exit code, or -1 if it could not be started or was ended by a signal.
int run_xdotool(const std::string& keys) {
  std::vector<std::string> args = {"xdotool", "key", "--clearmodifiers", keys};
  std::vector<char*> argv;
  // argv points into the strings of `args`, so that vector must be complete before this loop and
  // must outlive the spawn call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool handler(AppHandle& app, Invocation& inv) {
  const Json empty = Json::object();
  const Json& args = inv.json() ? *inv.json() : empty;
  if (inv.command == "cases") {
    Json cases = Json::array();
    for (const auto& c : kCases) cases.push_back({{"shortcut", c.shortcut}, {"press", c.press}});
    inv.responder.resolve(
        Json{{"cases", cases}, {"sentinel", {{"shortcut", kSentinel.shortcut}, {"press", kSentinel.press}}}});
  } else if (inv.command == "press") {
    // waitpid blocks, so the work is moved off the handler's thread. The task takes the responder
    // and its own copy of the keys, as it may run after this function has returned, and it answers
    // on both paths, because the page awaits each press. That wait also keeps the order: the
    // sentinel is pressed only after xdotool has ended for the case.
    app.runtime().spawn([keys = args.value("keys", ""), r = std::move(inv.responder)]() mutable {
      int code = run_xdotool(keys);
      if (code == 0)
        r.resolve_null();
      else
        r.reject(fmt::format("xdotool ended with {}", code));
    });
  } else if (inv.command == "report") {
    {
      std::lock_guard lk(rec.mu);
      rec.page = args;
    }
    inv.responder.resolve_null();
    app.request_exit(0);
  } else {
    return false;
  }
  return true;
}

class Scenario : public ::testing::Environment {
 public:
  void SetUp() override {
    // Returns once the page has reported or time has run out. The plugin has to be listed here for
    // the page's plugin:global-shortcut|register invokes to be served.
    rec.timed_out = test_support::run_page_app("com.example.shortcute2e", "/shortcuts.html", kPage, handler,
                                               {.plugins = {Facility::GlobalShortcut}});
  }
};

const auto* const scenario = ::testing::AddGlobalTestEnvironment(new Scenario);

}  // namespace

TEST(E2eShortcuts, each_modifier_set_fires_its_own_shortcut_and_no_other) {
  EXPECT_FALSE(rec.timed_out);
  ASSERT_FALSE(rec.page.contains("crashed")) << rec.page.dump();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shortcut);
    // The list must hold this one name exactly once. A shortcut that stayed silent, fired twice,
    // set off another one too, or ended in 'no sentinel' fails here.
    EXPECT_EQ(rec.page[c.shortcut], Json{c.shortcut}) << rec.page.dump();
  }
}
