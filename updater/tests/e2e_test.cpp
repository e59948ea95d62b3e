// The updater with its real window under a virtual display: the whole run against a fake file storage,
// the failure paths with their exact log lines, and the whole loop from the client's hand-off.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <array>
#include <cstdio>

#include "fixtures.hpp"
#include "paint_plan.hpp"
#include "progress_window.hpp"
#include "testing/fake_server.hpp"

#include <gtk/gtk.h>

using namespace velq;
using namespace velq::updater::test_support;
using namespace std::chrono_literals;

namespace {

// Returns the command's standard output, or an empty string when it cannot be started. The exit
// status is dropped, so callers judge by the text.
std::string run_output(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    std::array<char, 512> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets the names be compared with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Sets up a program folder with a fake client, a work folder path and a file server for each test,
// then runs the real updater binary against them. A test serves a package or an error, starts the
// updater with a process id to wait for, and checks the files, the log and the client's start
// line. The variables in env steer the updater and can be changed before a run.
struct UpdaterE2e : ::testing::Test {
  TempDir tmp;
  fs::path work, program_dir, client, zip;
  std::unique_ptr<fakes::FakeServer> server;
  std::string updater = env_or_die("VELQ_UPDATER_BIN");
  std::map<std::string, std::optional<std::string>> env;

  void SetUp() override {
    // Fails early with a hint, since the window tests cannot work without a display.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    fakes::ensure_tls();
    auto& pki = fakes::TestPki::shared();
    // The certificate must cover files.test, the host in the package addresses, although the
    // server listens locally.
    server = std::move(*fakes::FakeServer::start({.cert = pki.leaf({"files.test", "localhost"})}));
    work = tmp.path / "velq_update";
    // The space in the name checks that the paths survive being passed on and used for the
    // restart.
    program_dir = tmp.path / "Program Folder";
    fs::create_directories(program_dir);
    client = program_dir / "tessarine";
    fs::copy_file(env_or_die("VELQ_FAKE_CLIENT_BIN"), client);
    zip = tmp.path / "package.zip";
    // The second variable leads connections for files.test:443 to the fake server's port, so the
    // tests can use addresses without a port number.
    env = {{"VELQ_UPDATER_TEST_CA", pki.ca_file()},
           {"VELQ_UPDATER_TEST_CONNECT_TO", fmt::format("files.test:443:{}", server->port())}};
  }

  // Serves `body` at /brelmondix/app-1.2.4.zip.
  void serve(std::string body, int status = 200) {
    // The body is moved into the handler, which outlives this call, and copied into each reply.
    server->on("GET", "/brelmondix/app-1.2.4.zip", [body = std::move(body), status](const fakes::RecordedRequest&) {
      return fakes::Reply{.status = status, .body = body};
    });
  }
  // A package whose installer carries a new tessarine (the fake client again) and payload.txt.
  std::string package() {
    // This file exists only in the package, so finding it in the program folder proves that the
    // installation ran.
    write_file(tmp.path / "payload.txt", "installed by the package\n");
    const fs::path msi = tmp.path / "App.MSI";
    EXPECT_TRUE(
        make_msi(msi, {{"tessarine", env_or_die("VELQ_FAKE_CLIENT_BIN")}, {"payload.txt", tmp.path / "payload.txt"}}));
    // The installer lies in a subfolder, behind another entry and with an upper-case extension, so
    // the search has to cope with all three. Doubled braces become single ones in fmt::format.
    EXPECT_TRUE(make_zip(zip, fmt::format(R"("entries": [{{"name": "pkg/notes.txt", "method": 8, "text": "n"}},
                                                         {{"name": "pkg/App.MSI", "method": 8, "file": "{}"}}])",
                                          msi.string())));
    return read_all(zip);
  }
  // Waits for the updater and returns its exit code. The arguments are the process to wait for,
  // the client to restart, the address, the version and the work folder.
  int run_updater(const std::string& pid, const std::string& url = "https://files.test/brelmondix/app-1.2.4.zip") {
    return run_with({updater, pid, client.string(), url, "v1.2.4", work.string()}, env);
  }
  // The fake client logs its argument count when it starts, so this line shows both the restart
  // and that nothing was passed on.
  bool restarted_without_arguments() { return wait_for_start_line(program_dir / "started.log") == "argc=0\n"; }
};

}  // namespace

TEST_F(UpdaterE2e, a_whole_run_downloads_extracts_waits_installs_and_starts_the_client_again) {
  serve(package());
  // Leftovers of a hand-off and of an earlier failed run. The work folder must be empty at the
  // end, so the updater has to clear these as well as its own files.
  fs::create_directories(work);
  write_file(work / "update_url.txt", "https://files.test/brelmondix/app-1.2.4.zip");
  write_file(work / "update_version.txt", "v1.2.4");
  write_file(work / "update_failed.flag", "1");
  write_file(work / "updater_error.log", "old run\n");
  // Plays the running main program: the updater gets its pid and must not install before
  // release().
  HeldProcess main_program;
  env["VELQ_UPDATER_TEST_PAUSE_MS"] = "1500";
  const pid_t up = spawn_with({updater, std::to_string(main_program.pid), client.string(),
                               "https://files.test/brelmondix/app-1.2.4.zip", "v1.2.4", work.string()},
                              env);
  ASSERT_GT(up, 0);

  // The window is found by its class while the updater waits for the main program.
  std::string id;
  ASSERT_TRUE(wait_until([&] {
    // Prints one window id per line, or nothing while no visible window has this class, so the
    // wait goes on until there is output.
    id = run_output("xdotool search --onlyvisible --class VELQ_UpdaterProgressWindow 2>/dev/null");
    return !id.empty();
  }));
  // Several windows may match; only the first id is used.
  id = id.substr(0, id.find('\n'));
  EXPECT_EQ(run_output("xdotool getwindowname " + id), "VELQ_UpdaterProgressWindow\n");
  const std::string geometry = run_output("xdotool getwindowgeometry " + id);
  EXPECT_NE(geometry.find("Geometry: 440x320"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Position: 420,240"), std::string::npos) << geometry;  // centred on 1280x800
  // Once the download and extraction are done the window waits in "preparing" at 75 %.
  const auto msi_size = fs::file_size(tmp.path / "App.MSI");
  // A missing file yields the largest uintmax_t instead of an exception, so the comparison stays
  // false until the whole installer has been extracted.
  ASSERT_TRUE(wait_until([&] {
    std::error_code ec;
    return fs::file_size(work / "update.msi", ec) == msi_size;
  }));
  std::this_thread::sleep_for(300ms);  // let the last repaint land before the screenshot
  // The screenshot is for people to look at: it is taken only when the variable is set, and its
  // failure does not affect the test.
  if (const char* out = std::getenv("VELQ_TEST_OUTPUT_DIR")) {
    fs::create_directories(out);
    (void)sh(fmt::format("import -window root '{}/updater-progress-window.png' 2>/dev/null", out));
  }
  EXPECT_FALSE(fs::exists(program_dir / "payload.txt"));  // nothing installed while the main program runs
  main_program.release();

  EXPECT_EQ(wait_exit(up), 0);
  EXPECT_TRUE(restarted_without_arguments());
  EXPECT_EQ(read_all(program_dir / "payload.txt"), "installed by the package\n");
  struct stat st {};
  // The client file was replaced by the installation, so its owner's execute bit is checked on the
  // new file; without it the restart would fail.
  ASSERT_EQ(::stat(client.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_TRUE(names_in(work).empty()) << fmt::format("{}", fmt::join(names_in(work), ","));
  ASSERT_EQ(server->request_count(), 1u);
  EXPECT_EQ(server->requests()[0].header("user-agent"), "VELQ-Updater/1.0");
}

TEST_F(UpdaterE2e, failures_write_the_flag_and_their_exact_log_lines_and_still_restart) {
  // The package address answers 404 here, which makes it the first failing case.
  serve("", 404);
  server->on("GET", "/brelmondix/no-installer.zip", [this](const fakes::RecordedRequest&) {
    // The archive is read when the request comes in, so it can be created after the reply is
    // registered.
    return fakes::Reply{.status = 200, .body = read_all(tmp.path / "no-installer.zip")};
  });
  server->on("GET", "/brelmondix/text.zip",
             [](const fakes::RecordedRequest&) { return fakes::Reply{.status = 200, .body = "just some text\n"}; });
  ASSERT_TRUE(
      make_zip(tmp.path / "no-installer.zip", R"("entries": [{"name": "setup.exe", "method": 8, "text": "MZ"}])"));
  for (const char* name : {"bad-crc", "empty-installer"}) {
    // The captured name points to a string literal, so it stays valid after the loop.
    server->on("GET", fmt::format("/brelmondix/{}.zip", name), [this, name](const fakes::RecordedRequest&) {
      return fakes::Reply{.status = 200, .body = read_all(tmp.path / fmt::format("{}.zip", name))};
    });
  }
  ASSERT_TRUE(make_zip(tmp.path / "bad-crc.zip",
                       R"("entries": [{"name": "App.msi", "method": 93, "size": 5000, "bad_crc": true}])"));
  ASSERT_TRUE(
      make_zip(tmp.path / "empty-installer.zip", R"("entries": [{"name": "App.msi", "method": 0, "text": ""}])"));
  struct Case {
    const char* url;
    const char* log;
  };
  // The cases follow the run from download through extraction to installation. Each log has the
  // failing step first and the exit code last; 1620 appears only where the installer itself
  // refused the package.
  const Case cases[] = {
      {"https://files.test/brelmondix/app-1.2.4.zip",
       "下载更新包失败: 更新包下载失败，HTTP 404\n更新未完成，退出码: 1603\n"},
      {"http://files.test/brelmondix/app-1.2.4.zip", "下载更新包失败: 更新包地址无效\n更新未完成，退出码: 1603\n"},
      {"https://files.test/brelmondix/no-installer.zip",
       "解压更新包失败: 更新包内未找到安装文件\n更新未完成，退出码: 1603\n"},
      {"https://files.test/brelmondix/text.zip",
       "解压更新包失败: not a zip archive: end of central directory record not found\n更新未完成，退出码: 1603\n"},
      // The zero-length installer extracts, and the installer refuses it.
      {"https://files.test/brelmondix/empty-installer.zip",
       "安装失败: not a compound file\n更新未完成，退出码: 1620\n"},
      // The CRC text carries both sums: only its start is fixed.
      {"https://files.test/brelmondix/bad-crc.zip", "解压更新包失败: 提取安装包失败: ZIP bad CRC"},
  };
  for (const auto& c : cases) {
    // Without this the start line of the case before would satisfy the restart check.
    fs::remove(program_dir / "started.log");
    // Whole seconds, the unit of the number in the flag file, so the comparison below shows that
    // the flag was written during this run.
    const auto t0 =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The pid lies above Linux's limit of 4194304, so there is no process to wait for. The exit
    // code is 0 even for a failed update.
    EXPECT_EQ(run_updater("999999999", c.url), 0) << c.url;
    const std::string log = read_all(work / "updater_error.log");
    // An expectation that ends in a newline is the whole log. The work folder is kept between
    // cases, so an exact match also shows that the old log was replaced.
    if (std::string_view(c.log).ends_with("\n"))
      EXPECT_EQ(log, c.log) << c.url;
    else
      EXPECT_TRUE(log.starts_with(c.log) && log.ends_with("\n更新未完成，退出码: 1603\n")) << log;
    // Only the flag and the log may remain; the downloaded archive and the extracted installer are
    // removed after a failure too.
    EXPECT_EQ(names_in(work), (std::vector<std::string>{"update_failed.flag", "updater_error.log"})) << c.url;
    EXPECT_GE(std::stoll(read_all(work / "update_failed.flag")), t0) << c.url;
    EXPECT_TRUE(restarted_without_arguments()) << c.url;
  }
}

TEST_F(UpdaterE2e, the_installers_result_decides_flag_and_log_but_never_the_exit_code) {
  serve(package());
  struct Case {
    const char* script;
    const char* log;
    bool flag;
  };
  // The number is the installer's result and the rest are progress messages. The first script sets
  // a total of 10 ticks and reports 10, the second reports 4 and then fails. 3010 counts as
  // success, while 1625 has no constant in progress.hpp and still counts as a failure.
  const Case cases[] = {
      {"scripted:3010;0A000000=1: 0 2: 10;0A000000=1: 2 2: 10", "", false},
      {"scripted:1603;0A000000=1: 0 2: 10;0A000000=1: 2 2: 4", "更新未完成，退出码: 1603\n", true},
      {"scripted:1625", "更新未完成，退出码: 1625\n", true},
  };
  for (const auto& c : cases) {
    fs::remove(program_dir / "started.log");
    // Replaces the real installer by the script, so the package is downloaded and extracted but
    // its contents are not installed.
    env["VELQ_UPDATER_TEST_INSTALLER"] = c.script;
    env["VELQ_UPDATER_TEST_PAUSE_MS"] = "0";
    // The plus sign checks that a signed number is accepted as a process id.
    EXPECT_EQ(run_updater("+999999999"), 0) << c.script;
    EXPECT_EQ(fs::exists(work / "update_failed.flag"), c.flag) << c.script;
    // A missing log reads as empty, which is what the successful case expects.
    EXPECT_EQ(fs::exists(work / "updater_error.log") ? read_all(work / "updater_error.log") : "", c.log) << c.script;
    EXPECT_FALSE(fs::exists(work / "update.zip"));
    EXPECT_FALSE(fs::exists(work / "update.msi"));
    EXPECT_TRUE(restarted_without_arguments()) << c.script;
  }
}

TEST_F(UpdaterE2e, the_whole_loop_from_the_clients_hand_off_to_its_restart) {
  const std::string body = package();
  server->on("GET", "/brelmondix/latest.json", [port = server->port()](const fakes::RecordedRequest&) {
    (void)port;
    // The manifest spells the host in upper case, so the hand-off has to accept it in that form
    // while the requests still reach the same server.
    return fakes::Reply{
        .status = 200,
        .headers = {{"Content-Type", "application/json"}},
        .body =
            R"({"version":"v1.2.4","notes":"n","platforms":{"windows-x86_64":{"url":"https://FILES.test/brelmondix/app-1.2.4.zip"}}})"};
  });
  serve(body);
  // The program folder holds the main program and, beside it, the updater.
  fs::remove(client);
  // This client can perform the hand-off. The package still contains the plain fake client, which
  // takes its place and writes the start line.
  fs::copy_file(env_or_die("VELQ_LOOP_CLIENT_BIN"), client);
  fs::copy_file(updater, program_dir / "updater");
  // Puts the runtime directory in the temporary folder, where the test looks for velq_update.
  env["XDG_RUNTIME_DIR"] = tmp.path.string();
  env["VELQ_UPDATER_TEST_PAUSE_MS"] = "200";
  // Returns when the client exits, which is before the update is finished; the updater goes on by
  // itself.
  EXPECT_EQ(run_with({client.string(), "handoff", "1.2.3", std::to_string(server->port()),
                      fakes::TestPki::shared().ca_file()},
                     env),
            0);
  // The client has exited; the updater it started installs the package and starts the new client.
  EXPECT_EQ(wait_for_start_line(program_dir / "started.log"), "argc=0\n");
  EXPECT_EQ(read_all(program_dir / "payload.txt"), "installed by the package\n");
  // The updater is not a child of this test, so its exit cannot be waited for. The work folder is
  // polled until its files are gone.
  ASSERT_TRUE(wait_until(
      [&] { return names_in(work).empty() || names_in(work) == std::vector<std::string>{"check_error.log"}; }));
  const auto reqs = server->requests();
  // Exactly one manifest and one package request, in that order: neither the client nor the
  // updater fetched anything twice.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/brelmondix/latest.json");
  EXPECT_EQ(reqs[1].target, "/brelmondix/app-1.2.4.zip");
  EXPECT_EQ(reqs[1].header("user-agent"), "VELQ-Updater/1.0");
}

TEST_F(UpdaterE2e, a_display_lost_mid_update_ends_only_the_window) {
  serve(package());
  fs::create_directories(work);
  write_file(work / "update_url.txt", "https://files.test/brelmondix/app-1.2.4.zip");
  // A display of its own, killed while the updater waits for the main program.
  int fds[2];
  // Xvfb picks a free display number and writes it to the pipe with a newline. The test closes its
  // own write end after the start, so the read ends and does not hang if Xvfb dies early.
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t xvfb = spawn_with(
      {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
  ::close(fds[1]);
  ASSERT_GT(xvfb, 0);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  ASSERT_FALSE(number.empty());
  const std::string display = ":" + number;
  // Overrides the display of the test run for the updater alone, so killing this server does not
  // disturb other tests.
  env["DISPLAY"] = display;
  env["VELQ_UPDATER_TEST_PAUSE_MS"] = "0";

  HeldProcess main_program;
  const pid_t up = spawn_with({updater, std::to_string(main_program.pid), client.string(),
                               "https://files.test/brelmondix/app-1.2.4.zip", "v1.2.4", work.string()},
                              env);
  ASSERT_GT(up, 0);
  ASSERT_TRUE(wait_until(
      [&] {
        // The display must not be killed before the window is visible, or the updater would fail
        // to open it instead of losing it.
        return !run_output("DISPLAY=" + display +
                           " xdotool search --onlyvisible --class VELQ_UpdaterProgressWindow 2>/dev/null")
                    .empty();
      },
      60s));
  ::kill(xvfb, SIGKILL);
  // A process ended by a signal is reported as 128 plus the signal number, here 137. Waiting also
  // makes sure the display is gone before the pause starts.
  EXPECT_EQ(wait_exit(xvfb), 128 + SIGKILL);
  std::this_thread::sleep_for(500ms);
  int status = 0;
  // With WNOHANG a result of 0 means the child is still running. It has to be, since the main
  // program it waits for has not been released yet.
  EXPECT_EQ(::waitpid(up, &status, WNOHANG), 0) << "the updater ended with its display";
  main_program.release();

  EXPECT_EQ(wait_exit(up), 0);
  EXPECT_TRUE(restarted_without_arguments());
  // The installation happened after the display was lost, so the rest of the run does not depend
  // on the window.
  EXPECT_EQ(read_all(program_dir / "payload.txt"), "installed by the package\n");
  EXPECT_TRUE(names_in(work).empty()) << fmt::format("{}", fmt::join(names_in(work), ","));
}

TEST_F(UpdaterE2e, the_window_scales_with_the_screen_resolution) {
  serve("", 404);
  env["GDK_DPI_SCALE"] = "1.5";  // 144 DPI
  // There is no process to wait for and the download fails at once, so the window is visible only
  // for a short time.
  const pid_t up = spawn_with({updater, "999999999", client.string(), "https://files.test/brelmondix/app-1.2.4.zip",
                               "v1.2.4", work.string()},
                              env);
  std::string id;
  // The failed run keeps its window for 2.5 s after the result.
  ASSERT_TRUE(wait_until([&] {
    id = run_output("xdotool search --onlyvisible --class VELQ_UpdaterProgressWindow 2>/dev/null");
    return !id.empty();
  }));
  const std::string geometry = run_output("xdotool getwindowgeometry " + id.substr(0, id.find('\n')));
  // 440 × 1.5 = 660 and 320 × 1.5 = 480. On the 1280x800 screen this centres at (1280 - 660) / 2 =
  // 310 and (800 - 480) / 2 = 160.
  EXPECT_NE(geometry.find("Geometry: 660x480"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Position: 310,160"), std::string::npos) << geometry;
  EXPECT_EQ(wait_exit(up), 0);
}

namespace {

// Carries the test's values through the one pointer of a GLib callback, whose lambda cannot
// capture anything.
struct CloseProbe {
  GtkWindow* window = nullptr;
  velq::updater::ProgressWindow* progress = nullptr;
  bool open_after_close_request = false;
};

}  // namespace

TEST(UpdaterProgressWindow, ignores_close_requests_and_closes_itself_after_the_result) {
  using namespace velq::updater;
  ProgressState st("v1.2.4");
  ProgressWindow w;
  ASSERT_TRUE(w.create(st));
  // Set before the window is shown, so that the painted layout and the window size use the same
  // scale.
  st.scale = w.scale();
  publish(&st, &w);
  w.show();
  CloseProbe probe;
  probe.progress = &w;
  // The widget is hidden inside Impl, so it is looked up by title. The returned list has to be
  // freed, but the windows in it are not owned by the caller.
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next)
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), kWindowClass) == 0) probe.window = GTK_WINDOW(l->data);
  g_list_free(tops);
  ASSERT_NE(probe.window, nullptr);
  // A close request (what Alt+F4 or the taskbar sends), then, once it has been handled, the result.
  gtk_window_close(probe.window);
  g_timeout_add(
      300,
      [](gpointer user) -> gboolean {
        auto* p = static_cast<CloseProbe*>(user);
        GList* tops = gtk_window_list_toplevels();
        // The stored pointer is looked for in the current list before it is used, because a closed
        // window would be gone and its pointer invalid.
        for (GList* l = tops; l; l = l->next)
          if (GTK_WINDOW(l->data) == p->window && gtk_widget_get_visible(GTK_WIDGET(p->window)))
            p->open_after_close_request = true;
        g_list_free(tops);
        // A failure code, so the window stays for 2.5 s before it closes.
        p->progress->post_finished(1603);
        return G_SOURCE_REMOVE;
      },
      &probe);
  w.run();  // returns only when the window has destroyed itself after the result
  // The record and the window are local variables, so they are withdrawn before they go out of
  // scope.
  unpublish();
  EXPECT_TRUE(probe.open_after_close_request);
}

// The local run's loop: its update server offering the next version, the client's own storage decision,
// and the shipped updater of a local build, which trusts the server's CA only through VELQ_LOCAL_CA.
TEST_F(UpdaterE2e, the_local_runs_update_server_takes_the_whole_loop_once) {
  const char* shipped = std::getenv("VELQ_LOCAL_UPDATER_BIN");
  if (!shipped) GTEST_SKIP() << "a production build: the shipped updater trusts no local CA";
  const fs::path out = tmp.path / "server.out";
  // exec replaces the shell with the server, so server_pid receives the signal at the end and
  // reports the server's own exit code. The paths are passed as shell arguments, so spaces in them
  // need no escaping.
  const pid_t server_pid = spawn_with(
      {"/bin/sh", "-c", "exec \"$0\" \"$1\" --dir \"$2\" --version 2.7.1 --offer-update > \"$3\" 2>&1",
       env_or_die("VELQ_NODE"), env_or_die("VELQ_LOCAL_UPDATE_SERVER"), (tmp.path / "storage").string(), out.string()});
  ASSERT_GT(server_pid, 0);
  std::string manifest_url, ca;
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string text = fs::exists(out) ? read_all(out) : "";
        // The offsets below are the lengths of these two phrases, 23 and 16, and must change with
        // them. Both values run to the end of their line.
        const auto a = text.find("local update server on "), b = text.find("local update CA ");
        if (a == std::string::npos || b == std::string::npos) return false;
        manifest_url = text.substr(a + 23, text.find('\n', a) - a - 23);
        ca = text.substr(b + 16, text.find('\n', b) - b - 16);
        return true;
      },
      60s))
      << (fs::exists(out) ? read_all(out) : "no output");

  fs::remove(client);
  fs::copy_file(env_or_die("VELQ_LOOP_CLIENT_BIN"), client);
  fs::copy_file(shipped, program_dir / "updater");
  // Replaces the whole map, so the test CA and the redirected connection of the fixture are gone
  // and the shipped updater has only the local CA.
  env = {{"XDG_RUNTIME_DIR", tmp.path.string()}, {"VELQ_UPDATE_URL", manifest_url}, {"VELQ_LOCAL_CA", ca}};
  EXPECT_EQ(run_with({client.string(), "handoff-local", "2.7.1"}, env), 0);
  EXPECT_EQ(wait_for_start_line(program_dir / "started.log", 60s), "argc=0\n") << read_all(out);
  // The server was started at 2.7.1 and offers the next version, so the package must be 2.7.2.
  EXPECT_EQ(read_all(program_dir / "local-update.txt"), "installed by the local update to 2.7.2\n");
  EXPECT_EQ(read_all(tmp.path / "storage" / "package-served"), "tessarine-2.7.2.zip\n");
  ASSERT_TRUE(wait_until(
      [&] { return names_in(work).empty() || names_in(work) == std::vector<std::string>{"check_error.log"}; }));

  // Served once: the restarted client finds its version current and hands over no more.
  EXPECT_EQ(run_with({client.string(), "handoff-local", "2.7.1"}, env), 4);
  // No address was written for the updater, so the second call ended without a hand-off.
  EXPECT_FALSE(fs::exists(work / "update_url.txt"));
  ::kill(server_pid, SIGTERM);
  // The server has to handle SIGTERM and exit with 0; dying from the signal would give 128 + 15 =
  // 143.
  EXPECT_EQ(wait_exit(server_pid), 0);
}
