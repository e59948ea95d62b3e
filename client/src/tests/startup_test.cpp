#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/lib.hpp"
#include "app/log_collector.hpp"
#include "app/tray_icons.hpp"
#include "app/voice_window.hpp"
#include "app/windows.hpp"
#include "app_hub.hpp"
#include "fixture.hpp"

using namespace velq;
using namespace velq::app;
using shell::RunEvent;
using shell::fake::FakeApp;

namespace {
void set_logged_in(FakeApp& app, bool v) { *app.state<AppState>()->logged_in.lock() = v; }
}  // namespace

TEST(Startup, registers_facilities_and_shared_objects_in_order) {
  test::AppFixture f({}, false);
  using F = shell::Facility;
  EXPECT_EQ(f.facilities, (std::vector<F>{F::Autostart, F::GlobalShortcut, F::Shell, F::Opener, F::SingleInstance}));
  EXPECT_EQ(f.managed, (std::vector<std::string>{"AppState", "AppHub", "VoiceParamsState", "OcrManager", "AsrManager",
                                                 "SidecarRegistry", "GsiState"}));
  EXPECT_TRUE(f->state<AppState>() && f->state<velq::AppHub>() && f->state<VoiceParamsState>());
}

TEST(Setup, builds_the_hidden_voice_window_the_tray_and_the_log_store_and_reports_resource_check) {
  testing::internal::CaptureStderr();
  test::AppFixture f(shell::fake::FakeOptions{.scale_factor = 1.5});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[resource-check] 资源验证完成\n"), std::string::npos) << err;
  auto voice = f->fake_window("voice");
  ASSERT_TRUE(voice);
  EXPECT_FALSE(voice->visible());
  EXPECT_EQ(voice->spec().title, "语音通话");
  EXPECT_EQ(voice->current_url(), "about:blank");  // the voice page loads with the first call
  ASSERT_TRUE(f->tray());
  const auto& menu = f->tray()->menu;
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].id + menu[0].text + menu[1].id + menu[1].text + menu[2].id + menu[2].text,
            "show显示主窗口profile陪玩中心quit退出");
  EXPECT_FALSE(f->tray()->menu_on_left_click);
  auto expected = tray_icon_png(24);
  EXPECT_EQ(f->tray()->icon_png, shell::Bytes(expected.begin(), expected.end()));
  EXPECT_NE(log_store(), nullptr);
}

TEST(Setup, fails_without_an_app_data_directory_and_with_a_tray_error) {
  {
    shell::fake::FakeOptions o;  // no app data dir
    auto parts = make_builder();
    auto app = std::move(*shell::fake::build(std::move(parts.builder), *build_app_context(), o));
    testing::internal::CaptureStderr();
    EXPECT_EQ(app->run([](shell::AppHandle& h, RunEvent& e) { on_run_event(false, h, e); }), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(app->setup_error(), "Failed to setup app: 获取数据目录失败: HOME is not set");
  }
  test::TempDir d;
  auto parts = make_builder();
  auto app = std::move(*shell::fake::build(std::move(parts.builder), *build_app_context(),
                                           {.app_data_dir = d.path, .tray_error = "no tray"}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(app->run([](shell::AppHandle& h, RunEvent& e) { on_run_event(false, h, e); }), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(app->setup_error(), "Failed to setup app: no tray");
}

TEST(Setup, opens_both_databases_in_the_data_directory_and_stops_when_one_cannot_open) {
  test::AppFixture f;
  EXPECT_TRUE(std::filesystem::exists(f.data / "audio.db"));
  EXPECT_TRUE(std::filesystem::exists(f.data / "agent.db"));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::TempDir d;
        std::filesystem::create_directories(d / "audio.db");  // a directory where the database file goes
        auto parts = make_builder();
        auto app =
            std::move(*shell::fake::build(std::move(parts.builder), *build_app_context(), {.app_data_dir = d.path}));
        app->run([](shell::AppHandle& h, RunEvent& e) { on_run_event(false, h, e); });
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "Failed to init audio database: ");
}

TEST(TrayIcon, picks_the_image_by_scale_factor) {
  struct Case {
    std::optional<double> scale;
    int px;
  };
  for (auto c : std::vector<Case>{{std::nullopt, 16},
                                  {1.0, 16},
                                  {1.24, 16},
                                  {1.25, 24},
                                  {1.5, 24},
                                  {1.75, 32},
                                  {2.39, 32},
                                  {2.4, 48},
                                  {3.0, 48}})
    EXPECT_EQ(pick_tray_icon_size(c.scale), c.px) << (c.scale ? *c.scale : -1);
  for (int px : {16, 24, 32, 48}) {
    auto png = tray_icon_png(px);
    ASSERT_GT(png.size(), 24u);
    // IHDR width/height, bit depth 8, colour type 6 (RGBA).
    EXPECT_EQ(png[19], px);
    EXPECT_EQ(png[23], px);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
  }
}

TEST(RunEvents, destroyed_windows_follow_the_login_flag) {
  test::AppFixture f;
  ASSERT_TRUE(create_login_window(*f.app));
  // login destroyed while logged in: main opens.
  set_logged_in(*f.app, true);
  EXPECT_TRUE(f->user_close("login"));
  EXPECT_TRUE(f->fake_window("main"));
  EXPECT_TRUE(f->exit_requests().empty());
  // main destroyed while logged out: login opens again.
  set_logged_in(*f.app, false);
  ASSERT_TRUE(f->fake_window("main")->destroy());
  f->pump();
  EXPECT_FALSE(f->fake_window("main"));
  EXPECT_TRUE(f->fake_window("login"));
  EXPECT_TRUE(f->exit_requests().empty());
  // debug destroyed: nothing.
  f->deliver({RunEvent::Kind::WindowDestroyed, "debug", 0});
  EXPECT_TRUE(f->exit_requests().empty());
  // login destroyed while logged out: exit 0.
  EXPECT_TRUE(f->user_close("login"));
  EXPECT_EQ(f->exit_requests(), std::vector<int>{0});
  EXPECT_EQ(f->exit_code(), 0);
}

TEST(RunEvents, main_destroyed_while_logged_in_closes_debug_and_voice_and_exits) {
  setenv("VELQ_DEV_DEBUG", "1", 1);
  test::AppFixture f;
  ASSERT_TRUE(create_main_window(*f.app));
  ASSERT_EQ(f->invoke("main", "open_debug"), shell::Reply::json_text("null"));
  set_logged_in(*f.app, true);
  auto debug = f->fake_window("debug");
  auto voice = f->fake_window("voice");
  f->fake_window("main")->destroy();
  f->pump();
  EXPECT_EQ(debug->ops().back(), "close");
  EXPECT_EQ(voice->ops(), (std::vector<std::string>{"close", "navigate about:blank", "hide"}));
  EXPECT_EQ(f->exit_requests(), std::vector<int>{0});
}

TEST(RunEvents, voice_destroyed_tells_the_pages_and_ready_exits_only_after_a_handover) {
  test::AppFixture f;
  f->fake_window("voice")->destroy();
  f->pump();
  EXPECT_EQ(f.emitted("voice-closed"), std::vector<std::string>{"null"});
  EXPECT_TRUE(f->exit_requests().empty());

  test::AppFixture handed({}, true, /*exit_on_ready=*/true);
  EXPECT_EQ(handed->exit_requests(), std::vector<int>{0});
  EXPECT_TRUE(handed->fake_window("voice"));  // setup ran in full
  EXPECT_TRUE(handed->tray());
}

TEST(RunEvents, a_window_failing_to_open_is_reported_and_the_program_goes_on) {
  auto parts = make_builder();
  test::TempDir d;
  auto app = std::move(*shell::fake::build(std::move(parts.builder), *build_app_context(),
                                           {.app_data_dir = d.path, .window_error = "no display"}));
  *app->state<AppState>()->logged_in.lock() = true;
  testing::internal::CaptureStderr();
  RunEvent ev{RunEvent::Kind::WindowDestroyed, "login", 0};
  on_run_event(false, *app, ev);
  *app->state<AppState>()->logged_in.lock() = false;
  RunEvent ev2{RunEvent::Kind::WindowDestroyed, "main", 0};
  on_run_event(false, *app, ev2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[login] 创建主窗口失败: no display\n[login] 创建登录窗口失败: no display\n");
  EXPECT_TRUE(app->exit_requests().empty());
}

TEST(Tray, menu_items_and_left_clicks_act_on_main) {
  test::AppFixture f;
  using E = shell::TrayIconEvent;
  // Only login exists: nothing happens.
  ASSERT_TRUE(create_login_window(*f.app));
  f->tray_icon({E::Kind::Click, E::Button::Left, E::State::Up});
  f->tray_menu("profile");
  EXPECT_TRUE(f->fake_window("login")->ops().empty());
  EXPECT_TRUE(f.emitted("velq-event").empty());

  ASSERT_TRUE(create_main_window(*f.app));
  auto main = f->fake_window("main");
  main->hide();
  f->tray_icon({E::Kind::Click, E::Button::Right, E::State::Up});
  f->tray_icon({E::Kind::DoubleClick, E::Button::Left, E::State::Up});
  EXPECT_FALSE(main->visible());
  f->tray_icon({E::Kind::Click, E::Button::Left, E::State::Down});
  f->tray_icon({E::Kind::Click, E::Button::Left, E::State::Up});
  EXPECT_EQ(main->ops(), (std::vector<std::string>{"hide", "show", "focus", "show", "focus"}));
  f->tray_menu("show");
  f->tray_menu("unknown");
  f->tray_menu("profile");
  EXPECT_EQ(f.emitted("velq-event"), std::vector<std::string>{"\"ProfileRequested\""});
  EXPECT_EQ(main->ops().size(), 9u);
}

TEST(Tray, quit_sets_quitting_closes_voice_and_exits_with_zero) {
  test::AppFixture f;
  ASSERT_TRUE(create_main_window(*f.app));
  f->tray_menu("quit");
  f->pump();
  EXPECT_TRUE(f->state<AppState>()->quitting.load());
  EXPECT_FALSE(f->fake_window("debug"));
  EXPECT_EQ(f->fake_window("voice")->ops().front(), "close");
  EXPECT_EQ(f->exit_requests(), std::vector<int>{0});
  EXPECT_EQ(f->exit_code(), 0);
  // Nothing reacts to windows after the exit request.
  EXPECT_TRUE(f->fake_window("main"));
}

TEST(LegacyData, moves_entries_absent_in_the_new_folder_and_removes_an_empty_old_folder) {
  namespace fs = std::filesystem;
  {  // no old folder: nothing is created
    test::TempDir base;
    migrate_legacy_data(base.path);
    EXPECT_FALSE(fs::exists(base / kAppIdentifier));
  }
  {  // empty old folder: new created, old removed
    test::TempDir base;
    fs::create_directories(base / kLegacyFolder);
    testing::internal::CaptureStderr();
    migrate_legacy_data(base.path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::is_directory(base / kAppIdentifier));
    EXPECT_FALSE(fs::exists(base / kLegacyFolder));
  }
  {  // moves what the new folder lacks, in order; keeps what both have
    test::TempDir base;
    fs::path old_dir = base / kLegacyFolder, new_dir = base / kAppIdentifier;
    test::write_file(old_dir / "audio.db", "old-db");
    test::write_file(old_dir / "audio.db-wal", "wal");
    test::write_file(old_dir / "downloads/.store/x.mp3", "mp3");
    test::write_file(old_dir / "audio.db-shm", "old-shm");
    test::write_file(new_dir / "audio.db-shm", "new-shm");
    testing::internal::CaptureStderr();
    migrate_legacy_data(base.path);
    std::string err = testing::internal::GetCapturedStderr();
    auto line = [&](const char* e) {
      return fmt::format("[migrate] {} → {}\n", (old_dir / e).string(), (new_dir / e).string());
    };
    EXPECT_EQ(err, line("audio.db") + line("audio.db-wal") + line("downloads"));
    EXPECT_EQ(test::read_text(new_dir / "audio.db"), "old-db");
    EXPECT_EQ(test::read_text(new_dir / "downloads/.store/x.mp3"), "mp3");
    EXPECT_EQ(test::read_text(new_dir / "audio.db-shm"), "new-shm");
    EXPECT_EQ(test::read_text(old_dir / "audio.db-shm"), "old-shm");  // old folder stays: not empty
  }
}

TEST(SecondInstance, shows_and_focuses_main_only_when_it_exists) {
  test::AppFixture f;
  ASSERT_TRUE(create_login_window(*f.app));
  f->second_instance({"--flag"}, "/tmp");
  f->pump();
  EXPECT_TRUE(f->fake_window("login")->ops().empty());
  ASSERT_TRUE(create_main_window(*f.app));
  f->fake_window("main")->hide();
  f->second_instance({"x"}, "/");
  f->pump();
  EXPECT_EQ(f->fake_window("main")->ops(), (std::vector<std::string>{"hide", "show", "focus"}));
  EXPECT_TRUE(f->fake_window("main")->visible());
}

TEST(RunEvents, windows_destroyed_after_the_exit_request_lead_nowhere) {
  test::AppFixture f;
  ASSERT_TRUE(create_main_window(*f.app));
  set_logged_in(*f.app, true);
  RunEvent exit{RunEvent::Kind::ExitRequested, {}, 0};
  on_run_event(false, *f.app, exit);
  RunEvent main_gone{RunEvent::Kind::WindowDestroyed, "main", 0};
  on_run_event(false, *f.app, main_gone);
  set_logged_in(*f.app, false);
  RunEvent login_gone{RunEvent::Kind::WindowDestroyed, "login", 0};
  on_run_event(false, *f.app, login_gone);
  f->pump();
  EXPECT_TRUE(f->exit_requests().empty());
  EXPECT_EQ(f->fake_window("voice")->ops(), std::vector<std::string>{});
  EXPECT_FALSE(f->fake_window("login"));
}
