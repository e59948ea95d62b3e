// Test fixtures: a temporary directory, and the whole app built by make_builder() on the fake
// shell with its setup hook run (voice window, tray, providers, bridge, log store).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/lib.hpp"
#include "app_context.hpp"
#include "app_hub.hpp"
#include "shell/fake/fake_app.hpp"

namespace velq::test {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "velq-app-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path operator/(const std::string& p) const { return path / p; }
};

inline void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct AppFixture {
  TempDir data, res, run;
  std::unique_ptr<shell::fake::FakeApp> app;
  std::vector<std::string> managed;
  std::vector<shell::Facility> facilities;
  bool bridged_ = false;

  explicit AppFixture(shell::fake::FakeOptions opts = {}, bool run_setup = true, bool exit_on_ready = false) {
    // The update work directory (used at the exit request) stays inside the test's folders.
    ::chmod(run.path.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", run.path.c_str(), 1);
    if (opts.app_data_dir.empty()) opts.app_data_dir = data.path;
    if (opts.resource_dir.empty()) opts.resource_dir = res.path;
    auto parts = app::make_builder();
    managed = parts.managed;
    facilities = parts.builder.facilities;
    auto ctx = build_app_context();
    EXPECT_TRUE(ctx.has_value());
    auto built = shell::fake::build(std::move(parts.builder), std::move(*ctx), opts);
    app = std::move(*built);
    bridged_ = run_setup;
    if (run_setup)
      app->run([exit_on_ready](shell::AppHandle& h, shell::RunEvent& ev) { app::on_run_event(exit_on_ready, h, ev); });
  }
  // The bridge thread emits into the app: let it drain (a marker event that comes out last)
  // before the app goes, so it is idle in its receive when the hub closes.
  ~AppFixture() {
    if (!bridged_ || !app) return;
    auto hub = app->state<AppHub>();
    hub->emit(ev::DebugLog{"fixture-end"});
    for (int i = 0; i < 2000; ++i) {
      auto all = app->emitted();
      if (!all.empty() && all.back().payload == R"({"DebugLog":"fixture-end"})") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  shell::fake::FakeApp* operator->() { return app.get(); }
  // Events emitted to every page under `name`, payloads only.
  std::vector<std::string> emitted(std::string_view name) {
    std::vector<std::string> out;
    for (const auto& e : app->emitted())
      if (e.event == name) out.push_back(e.payload);
    return out;
  }
};

}  // namespace velq::test
