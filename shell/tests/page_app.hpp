// Test helper: runs the GTK shell with one window showing one packed page, in a data folder of its
// own, until the invoke handler asks it to exit or `limit` passes. Answers whether the limit
// ended it.
//
//   bool timed_out = test_support::run_page_app("com.example.t", "/t.html", kPage, handler, {});
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/gtk/gtk_app.hpp"
#include "shell/tests/packed_asset.hpp"
#include "shell/tests/test_context.hpp"

namespace velq::shell::test_support {

struct PageApp {
  std::vector<Facility> plugins;
  std::chrono::seconds limit{150};
};

inline bool run_page_app(const char* identifier, const char* path, const std::string& page, InvokeHandler handler,
                         PageApp opts) {
  char tmpl[] = "/tmp/velq-page-app-XXXXXX";
  const std::filesystem::path root = mkdtemp(tmpl);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  const Packed packed = pack(path, page);
  const std::vector<EmbeddedAsset> table{
      {packed.path.c_str(), packed.data.data(), packed.data.size(), packed.original}};
  AppContext ctx = capability_context();
  ctx.identifier = identifier;
  ctx.assets = EmbeddedAssets{table};
  AppBuilder b;
  for (Facility f : opts.plugins) b.plugin(f);
  b.invoke_handler(std::move(handler));
  const std::string page_path = path;
  b.setup([page_path](AppHandle& app) -> Result<void> {
    TRY(app.build_window(WindowSpec{.label = "main", .page = page_path, .title = "test", .inner = {400, 300}}));
    return {};
  });
  auto app = std::move(b).build(std::move(ctx), gtk::backend({.return_from_run = true}));
  if (!app) {
    std::filesystem::remove_all(root);
    ADD_FAILURE() << app.error();
    return false;
  }
  struct Limit {
    AppHandle* app;
    bool hit = false;
  } limit{&(*app)->handle()};
  const guint timer = g_timeout_add_seconds(
      static_cast<guint>(opts.limit.count()),
      +[](gpointer p) -> gboolean {
        auto* l = static_cast<Limit*>(p);
        l->hit = true;
        l->app->request_exit(2);
        return G_SOURCE_REMOVE;
      },
      &limit);
  (*app)->run([](AppHandle&, RunEvent&) {});
  if (!limit.hit) g_source_remove(timer);
  std::filesystem::remove_all(root);
  return limit.hit;
}

}  // namespace velq::shell::test_support
