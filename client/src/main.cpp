// tessarine: the desktop client. Everything happens in velq::app::run on the GTK backend.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib.hpp"
#include "app/local_origin.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/inspector.hpp"

namespace {

std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string_view>(v) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  velq::shell::gtk::Options options;
#ifdef VELQ_AUTOMATION
  // Test builds only: lets a WebDriver drive the windows.
  for (const auto& a : args)
    if (a == "--automation") options.automation = true;
#endif
  velq::shell::gtk::close_inspector(options.automation);
  // Builds with local-run or test pages take their API origin at run time.
#ifdef VELQ_LOCAL_PAGES
  constexpr auto pages = velq::app::PagesBuild::Local;
#else
  constexpr auto pages = velq::app::PagesBuild::Production;
#endif
  auto origin = velq::app::decide_api_origin(pages, args, env(velq::app::kApiOriginEnv));
  if (!origin.note.empty()) std::fprintf(stderr, "%s\n", origin.note.c_str());
  if (origin.refused) return 2;
  velq::app::StartOptions start;
  if (origin.origin) start.page_settings["apiOrigin"] = *origin.origin;
  start.autostart_command = velq::app::local_autostart_command(pages, env(velq::app::kLauncherEnv), origin.origin);
  velq::app::run(velq::shell::gtk::backend(options), {}, std::move(start));
}
