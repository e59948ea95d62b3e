// tessarine: the desktop client. Everything happens in velq::app::run on the GTK backend.
#include <string_view>

#include "app/lib.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/inspector.hpp"

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  velq::shell::gtk::Options options;
#ifdef VELQ_AUTOMATION
  // Test builds only: lets a WebDriver drive the windows.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
#endif
  velq::shell::gtk::close_inspector(options.automation);
  velq::app::run(velq::shell::gtk::backend(options));
}
