#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixtures.hpp"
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
  write_file(tmp.path / "new_program", std::string(3000, 'N'));
  write_file(tmp.path / "payload.txt", std::string(1000, 'P'));
  ASSERT_TRUE(make_msi(msi, {{"tessarine", tmp.path / "new_program"}, {"payload.txt", tmp.path / "payload.txt"}}));

  RecordingUi ui;
  MsiStandIn installer(program_dir);
  EXPECT_EQ(install_package(999999999, msi, ui.st, installer, 0ms), 0u) << installer.last_error();
  EXPECT_EQ(read_all(program_dir / "tessarine"), std::string(3000, 'N'));
  EXPECT_EQ(read_all(program_dir / "payload.txt"), std::string(1000, 'P'));
  EXPECT_EQ(read_all(program_dir / "keep.txt"), "untouched");
  struct stat st{};
  ASSERT_EQ(::stat((program_dir / "tessarine").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // the replaced file's permissions stay
  EXPECT_EQ(ui.st.current_stage(), UpdateStage::Completed);
  // Reset to 75, one report per file (files come in folder order), then 100 at the end.
  ASSERT_GE(ui.percents.size(), 4u);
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
  write_file(msi, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4000, '\0'));
  EXPECT_EQ(installer.install_product(msi, kInstallCommandLine), 1620u);
  EXPECT_TRUE(fs::is_empty(program_dir));
}

TEST_F(UpdaterStandIn, a_package_path_leaving_the_staging_folder_installs_nothing) {
  write_file(tmp.path / "a.txt", "a");
  ASSERT_TRUE(make_msi(msi, {{"a.txt", tmp.path / "a.txt"}}));
  // Extraction tools that list or produce paths outside the folder they were given.
  struct Case { const char* name; const char* script; };
  const Case cases[] = {
      {"lists-parent", "#!/bin/sh\nif [ \"$1\" = --list ]; then echo 'TestApp/../../escape.txt'; exit 0; fi\n"
                       "echo x > \"$2/../escape.txt\"\n"},
      {"lists-absolute", "#!/bin/sh\nif [ \"$1\" = --list ]; then echo '/tmp/escape.txt'; exit 0; fi\n"},
      {"makes-symlink", "#!/bin/sh\nif [ \"$1\" = --list ]; then echo 'TestApp/a.txt'; exit 0; fi\n"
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
  ASSERT_TRUE(make_msi(msi, {{"data/a.txt", tmp.path / "a.txt"}, {"top.txt", tmp.path / "a.txt"}}));
  MsiStandIn installer(program_dir);
  EXPECT_EQ(installer.install_product(msi, kInstallCommandLine), 1603u);
  EXPECT_TRUE(installer.last_error().starts_with("link in the program folder")) << installer.last_error();
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(program_dir / "top.txt"));  // nothing moves before every path is checked

  // The same package into a plain folder installs both files.
  fs::remove(program_dir / "data");
  EXPECT_EQ(installer.install_product(msi, kInstallCommandLine), 0u) << installer.last_error();
  EXPECT_EQ(read_all(program_dir / "data" / "a.txt"), "a");
  EXPECT_EQ(read_all(program_dir / "top.txt"), "a");
}
