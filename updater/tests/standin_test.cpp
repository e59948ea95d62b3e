/*
 * Runs the Linux installer on real packages in a temporary folder. make_msi() builds a package,
 * MsiStandIn unpacks it into a staging folder beside the program folder, checks the paths and then
 * moves the files in by numbered renames. The tests compare the folder's whole content and its
 * neighbours afterwards, so both a half-done installation and a forgotten staging folder are seen.
 * Transaction adds an old and an expected new tree, and its tests use the rename hook to fail or
 * look in between two moves.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixtures.hpp"
#include "install_journal.hpp"
#include "installer.hpp"
#include "msi_standin.hpp"
#include "recording_ui.hpp"

using namespace velq::updater;
using namespace velq::updater::test_support;
using namespace std::chrono_literals;

namespace {

struct UpdaterStandIn : ::testing::Test {
  TempDir tmp;
  fs::path program_dir, msi;
  void SetUp() override {
    program_dir = tmp.path / "Program Folder";
    fs::create_directories(program_dir);
    msi = tmp.path / "update.msi";
  }
  // Sorted, since directory iteration has no fixed order and the tests compare the whole list.
  std::vector<std::string> siblings() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

TEST_F(UpdaterStandIn, installs_the_package_files_over_the_program_folder_with_progress) {
  write_file(program_dir / "tessarine", "old program");
  ::chmod((program_dir / "tessarine").c_str(), 0755);
  write_file(program_dir / "keep.txt", "untouched");
  // The two sizes add up to 4000 ticks and differ, so the first report tells which file came
  // first: 75 + 25 × 3000 / 4000 = 93, or 75 + 25 × 1000 / 4000 = 81.
  write_file(tmp.path / "new_program", std::string(3000, 'N'));
  write_file(tmp.path / "payload.txt", std::string(1000, 'P'));
  ASSERT_TRUE(make_msi(msi, {{"tessarine", tmp.path / "new_program"}, {"payload.txt", tmp.path / "payload.txt"}}));

  // Constructing it publishes its state, so it has to exist before the installation starts.
  RecordingUi ui;
  MsiStandIn installer(program_dir);
  EXPECT_EQ(install_package(999999999, msi, ui.st, installer, 0ms), 0u) << installer.last_error();
  EXPECT_EQ(read_all(program_dir / "tessarine"), std::string(3000, 'N'));
  EXPECT_EQ(read_all(program_dir / "payload.txt"), std::string(1000, 'P'));
  EXPECT_EQ(read_all(program_dir / "keep.txt"), "untouched");
  struct stat st {};
  ASSERT_EQ(::stat((program_dir / "tessarine").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // the replaced file's permissions stay
  EXPECT_EQ(ui.st.current_stage(), UpdateStage::Completed);
  // Reset to 75, one report per file (files come in folder order), then 100 at the end.
  ASSERT_GE(ui.percents.size(), 4u);
  // Index 0 is skipped: it is the repaint from before the package's first progress message.
  EXPECT_EQ(ui.percents[1], 75);
  EXPECT_EQ(ui.percents.back(), 100);
  // After the first of the two files: 3000 or 1000 of 4000 ticks.
  EXPECT_TRUE(ui.percents[2] == 93 || ui.percents[2] == 81) << ui.percents[2];
  // No staging folder is left beside the program folder.
  EXPECT_EQ(siblings(), (std::vector<std::string>{"Program Folder", "new_program", "payload.txt", "update.msi"}));
}

TEST_F(UpdaterStandIn, refuses_anything_but_an_installer_database) {
  MsiStandIn installer(program_dir);
  write_file(msi, "");
  EXPECT_EQ(installer.install_product(msi, kInstallCommandLine), 1620u);
  write_file(msi, "PK\x03\x04 not an installer at all");
  EXPECT_EQ(installer.install_product(msi, kInstallCommandLine), 1620u);
  // The length is given because the bytes are not meant as text. This file has a plausible start
  // but only zeros behind it, and it is refused with 1620 like the others, while a failure further
  // on gives 1603.
  write_file(msi, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4000, '\0'));
  EXPECT_EQ(installer.install_product(msi, kInstallCommandLine), 1620u);
  EXPECT_TRUE(fs::is_empty(program_dir));
}

TEST_F(UpdaterStandIn, a_package_path_leaving_the_staging_folder_installs_nothing) {
  write_file(tmp.path / "a.txt", "a");
  ASSERT_TRUE(make_msi(msi, {{"a.txt", tmp.path / "a.txt"}}));
  // Extraction tools that list or produce paths outside the folder they were given.
  struct Case {
    const char* name;
    const char* script;
  };
  // Each script plays an extraction tool that is called once with --list to name the files and
  // once to unpack them into the folder in $2. The first two name a path outside that folder. The
  // third lists an ordinary path but unpacks a link there, so the list alone is not enough and the
  // unpacked files must be checked too. The last fails on every call.
  const Case cases[] = {
      {"lists-parent",
       "#!/bin/sh\nif [ \"$1\" = --list ]; then echo 'TestApp/../../escape.txt'; exit 0; fi\n"
       "echo x > \"$2/../escape.txt\"\n"},
      {"lists-absolute", "#!/bin/sh\nif [ \"$1\" = --list ]; then echo '/tmp/escape.txt'; exit 0; fi\n"},
      {"makes-symlink",
       "#!/bin/sh\nif [ \"$1\" = --list ]; then echo 'TestApp/a.txt'; exit 0; fi\n"
       "mkdir -p \"$2/TestApp\" && ln -s /etc/passwd \"$2/TestApp/a.txt\"\n"},
      {"fails", "#!/bin/sh\nexit 3\n"},
  };
  for (const auto& c : cases) {
    const fs::path tool = tmp.path / c.name;
    write_file(tool, c.script);
    ::chmod(tool.c_str(), 0755);
    MsiStandIn installer(program_dir, tool);
    EXPECT_EQ(installer.install_product(msi, kInstallCommandLine), 1603u) << c.name;
    EXPECT_TRUE(fs::is_empty(program_dir)) << c.name;
    // The first script would write here, one level above the staging folder, if it were asked to
    // unpack after its list was refused.
    EXPECT_FALSE(fs::exists(tmp.path / "escape.txt")) << c.name;
    fs::remove(tool);
  }
  MsiStandIn no_folder("");
  EXPECT_EQ(no_folder.install_product(msi, kInstallCommandLine), 1603u);
  EXPECT_EQ(siblings(), (std::vector<std::string>{"Program Folder", "a.txt", "update.msi"}));
}

TEST_F(UpdaterStandIn, a_link_in_the_program_folder_is_not_followed_out_of_it) {
  const fs::path outside = tmp.path / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, program_dir / "data");
  write_file(tmp.path / "a.txt", "a");
  // Only data/a.txt passes through the link. top.txt could be installed by itself, which lets the
  // test show that one bad path stops the whole package.
  ASSERT_TRUE(make_msi(msi, {{"data/a.txt", tmp.path / "a.txt"}, {"top.txt", tmp.path / "a.txt"}}));
  MsiStandIn installer(program_dir);
  EXPECT_EQ(installer.install_product(msi, kInstallCommandLine), 1603u);
  EXPECT_TRUE(installer.last_error().starts_with("link in the program folder")) << installer.last_error();
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(program_dir / "top.txt"));  // nothing moves before every path is checked

  // The same package into a plain folder installs both files.
  fs::remove(program_dir / "data");
  // The same object is used again, so a failed installation must not block the next one.
  EXPECT_EQ(installer.install_product(msi, kInstallCommandLine), 0u) << installer.last_error();
  EXPECT_EQ(read_all(program_dir / "data" / "a.txt"), "a");
  EXPECT_EQ(read_all(program_dir / "top.txt"), "a");
}

TEST_F(UpdaterStandIn, the_install_folder_stands_for_the_program_folder_however_deep_its_files_sit) {
  write_file(tmp.path / "a.txt", "A");
  write_file(tmp.path / "b.txt", "B");
  struct Case {
    const char* name;
    std::vector<std::string> files;
    // The folders above the install folder, as the package declares them. They must not appear in
    // the program folder, as the last case shows with Maker and Suite.
    MsiLayout layout;
  };
  // In each case the files share their leading folders. These belong to the package's content and
  // must be kept: app/bin/a.txt has to end up under app/bin, not under bin.
  const Case cases[] = {
      {"one level", {"app/bin/a.txt", "app/lib/b.txt"}, {}},
      {"two levels", {"app/core/bin/a.txt", "app/core/lib/b.txt"}, {}},
      {"three levels", {"x/y/z/bin/a.txt", "x/y/z/lib/b.txt"}, {}},
      {"one file in one folder", {"only/a.txt"}, {}},
      {"under folders of its own",
       {"app/bin/a.txt", "app/lib/b.txt"},
       {"ProgramFilesFolder", {"Maker", "Suite"}, "Program"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(program_dir);
    fs::create_directories(program_dir);
    std::map<std::string, fs::path> files;
    std::map<std::string, std::string> want;
    for (const auto& f : c.files) {
      const bool is_a = f.ends_with("a.txt");
      files[f] = tmp.path / (is_a ? "a.txt" : "b.txt");
      want[f] = is_a ? "A" : "B";
      // Adds an entry for every parent folder: x/y/z/bin/a.txt gives x/y/z/bin/, x/y/z/, x/y/ and
      // x/.
      for (fs::path d = fs::path(f).parent_path(); !d.empty(); d = d.parent_path()) want[d.generic_string() + "/"] = "";
    }
    ASSERT_TRUE(make_msi(msi, files, c.layout)) << c.name;
    MsiStandIn installer(program_dir);
    ASSERT_EQ(installer.install_product(msi, kInstallCommandLine), 0u) << c.name << ": " << installer.last_error();
    EXPECT_EQ(tree_of(program_dir), want) << c.name;
  }
}

namespace {

// An old program folder and a package that replaces two of its files, adds one beside them and two
// in a new folder: 2 x 2 + 3 renames.
struct Transaction : UpdaterStandIn {
  std::map<std::string, std::string> old_tree, new_tree;
  void SetUp() override {
    // The base class sets the paths used below, so it has to run first.
    UpdaterStandIn::SetUp();
    write_file(program_dir / "tessarine", "old program");
    fs::create_directories(program_dir / "lib");
    write_file(program_dir / "lib" / "core.so", "old core");
    write_file(program_dir / "keep.txt", "kept");
    old_tree = tree_of(program_dir);
    std::map<std::string, fs::path> files;
    for (const char* f : {"tessarine", "lib/core.so", "lib/extra.so", "plugins/a.so", "plugins/b.so"}) {
      // The number is the count of files so far, which gives each source its own flat name, src-0
      // to src-4, though the package paths contain folders.
      const fs::path src = tmp.path / ("src-" + std::to_string(files.size()));
      write_file(src, std::string("new ") + f);
      files[f] = src;
    }
    ASSERT_TRUE(make_msi(msi, files));
    new_tree = old_tree;
    for (const auto& [f, src] : files) new_tree[f] = "new " + f;
    new_tree["plugins/"] = "";
    // The package holds its own copies by now. With the sources gone, the program folder and the
    // package are the only names siblings() should find.
    for (const auto& [f, src] : files) fs::remove(src);
  }
};

}  // namespace

TEST_F(Transaction, a_failure_at_any_rename_puts_the_old_folder_back_and_logs_why) {
  constexpr std::size_t kRenames = 7;
  // The folder is not rebuilt between rounds: each k starts from what the rollback before it left,
  // so one bad rollback also spoils the rounds after it.
  for (std::size_t k = 0; k < kRenames; ++k) {
    MsiStandIn installer(program_dir);
    std::vector<std::string> log;
    installer.set_log([&](const std::string& line) { log.push_back(line); });
    // Returning false makes rename k fail as an input/output error, after k renames that have to
    // be undone: none for k = 0, six for k = 6.
    installer.set_rename_hook([k](std::size_t i) { return i != k; });
    EXPECT_EQ(installer.install_product(msi, kInstallCommandLine), 1603u) << k;
    EXPECT_EQ(tree_of(program_dir), old_tree) << k;
    // One line for the whole failure; undoing the moves adds none.
    ASSERT_EQ(log.size(), 1u) << k;
    EXPECT_TRUE(log[0].starts_with("安装失败: ") && log[0].ends_with("Input/output error (os error 5)")) << log[0];
    EXPECT_EQ(siblings(), (std::vector<std::string>{"Program Folder", "update.msi"})) << k;
  }
  // The hook after the last rename comes after the commit: the new folder stays.
  MsiStandIn installer(program_dir);
  installer.set_rename_hook([](std::size_t i) { return i != kRenames; });
  EXPECT_EQ(installer.install_product(msi, kInstallCommandLine), 0u) << installer.last_error();
  EXPECT_EQ(tree_of(program_dir), new_tree);
  EXPECT_EQ(siblings(), (std::vector<std::string>{"Program Folder", "update.msi"}));
}

TEST_F(Transaction, a_running_installation_holds_the_folder_against_recovery) {
  MsiStandIn installer(program_dir);
  // Stays empty if the hook never gets to index 3, so the check below tells that apart from a
  // recovery that returned an error.
  std::optional<velq::Result<Recovery>> during;
  installer.set_rename_hook([&](std::size_t i) {
    // Called from inside the installation, halfway through its seven renames. Recovery has to
    // answer at once: if it waited for the folder, the hook would never return and the
    // installation could not go on. If it rolled back, the moves already made would be lost.
    if (i == 3) during = recover_interrupted_install(program_dir);
    return true;
  });
  EXPECT_EQ(installer.install_product(msi, kInstallCommandLine), 0u) << installer.last_error();
  ASSERT_TRUE(during && *during);
  EXPECT_EQ(**during, Recovery::Busy);
  EXPECT_EQ(tree_of(program_dir), new_tree);
}
