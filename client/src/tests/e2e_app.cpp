// The tessarine start-up (velq::app::run on the GTK backend) with scripted pages in place of the
// bundle, for the end-to-end tests. VELQ_E2E_SCENARIO picks the pages:
//   flow   - login: login_success; main: request_login; login again: close_login_window.
//            Each step leaves its mark in the close strategy, so a later page acts only when
//            the earlier one ran: prompt -> tray (login) -> exit (main) -> close (login).
//   second - login: login_success; main: goes to the tray (hidden, or minimised without a tray host), waits until it is
//   shown
//            again (by a second copy of the program), then quits through the exit strategy.
#include <brotli/encode.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/lib.hpp"
#include "app_context.hpp"
#include "shell/gtk/gtk_app.hpp"

namespace {

constexpr const char* kPrelude = R"(<!doctype html><meta charset="utf-8"><script>
const I = window.__VELQ_IPC__;
const sleep = ms => new Promise(r => setTimeout(r, ms));
const strategy = () => I.invoke('get_window_close_strategy');
const set = s => I.invoke('set_window_close_strategy', { strategy: s });
)";

const char* kFlowLogin = R"(
(async () => {
  const s = await strategy();
  if (s === 'prompt') { await set('tray'); await I.invoke('login_success'); }
  else if (s === 'exit') { await I.invoke('close_login_window'); }
})();
</script><p>login</p>)";

const char* kFlowMain = R"(
(async () => {
  if (await strategy() === 'tray') { await set('exit'); await I.invoke('request_login'); }
})();
</script><p>main</p>)";

const char* kSecondLogin = R"(
(async () => { if (await strategy() === 'prompt') await I.invoke('login_success'); })();
</script><p>login</p>)";

const char* kSecondMain = R"(
(async () => {
  await set('tray');
  await I.invoke('request_window_close');
  await sleep(300);
  // Hidden to the tray, or minimised where no tray host shows one: wait until shown again.
  while (!(await I.invoke('plugin:window|is_visible')) || (await I.invoke('plugin:window|is_minimized'))) await sleep(100);
  await set('exit');
  await I.invoke('request_window_close');
})();
</script><p>main</p>)";

struct Packed {
  std::string path;
  std::vector<unsigned char> data;
  std::size_t original = 0;
};

Packed pack(std::string path, const std::string& text) {
  std::size_t n = BrotliEncoderMaxCompressedSize(text.size());
  std::vector<unsigned char> out(n);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &n, out.data());
  out.resize(n);
  return {std::move(path), std::move(out), text.size()};
}

std::vector<Packed> g_packed;
std::vector<velq::shell::EmbeddedAsset> g_table;

}  // namespace

int main() {
  const char* scenario = std::getenv("VELQ_E2E_SCENARIO");
  bool second = scenario && std::string(scenario) == "second";
  g_packed.push_back(pack("/login.html", std::string(kPrelude) + (second ? kSecondLogin : kFlowLogin)));
  g_packed.push_back(pack("/index.html", std::string(kPrelude) + (second ? kSecondMain : kFlowMain)));
  g_packed.push_back(pack("/voice.html", "<!doctype html><meta charset=\"utf-8\"><p>voice</p>"));
  for (auto& p : g_packed) g_table.push_back({p.path.c_str(), p.data.data(), p.data.size(), p.original});
  velq::app::run(velq::shell::gtk::backend(), []() -> velq::Result<velq::shell::AppContext> {
    auto ctx = TRY(velq::build_app_context());
    ctx.assets = velq::shell::EmbeddedAssets{g_table};
    return ctx;
  });
}
