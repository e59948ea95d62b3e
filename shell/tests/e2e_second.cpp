// Test helper: a second copy of the e2e application. Exits 0 from inside the build when the
// first copy runs; 3 when it became the first copy itself; 2 when the build failed.
#include <cstdio>

#include "shell/gtk/gtk_app.hpp"

int main(int argc, char** argv) {
  using namespace velq::shell;
  AppContext ctx;
  ctx.identifier = "com.example.shelle2e";
  AppBuilder b;
  b.single_instance([](AppHandle&, const std::vector<std::string>&, const std::string&) {});
  auto app = std::move(b).build(std::move(ctx), gtk::backend({.args = std::vector<std::string>(argv, argv + argc)}));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 2;
  }
  return 3;
}
