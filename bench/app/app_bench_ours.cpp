// tessarine's start-up (velq::app::run on the GTK backend) with the benchmark page as the login
// page. The login page reports its first paint by writing the close strategy "tray", then logs
// in; the main page reports its first paint with the strategy "exit".
#include <brotli/encode.h>

#include <string>
#include <vector>

#include "app/lib.hpp"
#include "app_context.hpp"
#include "page.hpp"
#include "shell/gtk/gtk_app.hpp"

namespace {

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
  const std::string login = std::string(kBenchPageHead) +
                            "const I = window.__VELQ_IPC__;"
                            "I.invoke('show_login_window');"
                            "async function painted() {"
                            "  await I.invoke('set_window_close_strategy', { strategy: 'tray' });"
                            "  await I.invoke('login_success'); }" +
                            kBenchPageTail;
  const std::string main_page = std::string(kBenchPageHead) +
                                "const I = window.__VELQ_IPC__;"
                                "function painted() { I.invoke('set_window_close_strategy', { strategy: 'exit' }); }" +
                                kBenchPageTail;
  g_packed.push_back(pack("/login.html", login));
  g_packed.push_back(pack("/index.html", main_page));
  g_packed.push_back(pack("/voice.html", "<!doctype html><meta charset=\"utf-8\">"));
  for (auto& p : g_packed) g_table.push_back({p.path.c_str(), p.data.data(), p.data.size(), p.original});
  velq::app::run(velq::shell::gtk::backend(), []() -> velq::Result<velq::shell::AppContext> {
    auto ctx = TRY(velq::build_app_context());
    ctx.assets = velq::shell::EmbeddedAssets{g_table};
    return ctx;
  });
}
