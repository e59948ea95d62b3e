/*
 * Runs extract_installer against real archives and checks the bytes it writes, the progress it
 * posts and the exact error text. Each test gets its own temporary folder; an archive is put at
 * update.zip, either by make() through make_zip.py or by 7z and zip run in a shell. extract() then
 * unpacks it to update.msi and reports to a RecordingUi, whose percents the tests read back. An
 * archive must be in place before extract(), except where its absence is the case under test.
 * python3, 7z, zip and the usual shell tools must be on the PATH.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <fmt/format.h>

#include "recording_ui.hpp"
#include "zip_reader.hpp"

using namespace velq::updater;
namespace fs = std::filesystem;

namespace {

// A missing file also reads as "", so the tests that expect an empty installer ask fs::file_size,
// which throws when there is no file.
std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The bytes make_zip.py writes for an entry of `n` bytes.
std::string payload(std::size_t n) {
  std::string s(n, '\0');
  // Bytes step by 7 and each 512-byte block starts one higher than the last: s[1] is 7, and s[512]
  // is (3584 + 1) & 0xFF = 1. A block that is lost or swapped with its neighbour therefore changes
  // the result.
  for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 7 + (i >> 9)) & 0xFF);
  return s;
}

// Returns the raw wait status from std::system, so callers compare it only with 0, which means the
// shell ran and the command succeeded.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

struct UpdaterExtract : ::testing::Test {
  fs::path dir, zip, msi;
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/velq-zip-XXXXXX";
    dir = ::mkdtemp(tmpl);
    zip = dir / "update.zip";
    msi = dir / "update.msi";
  }
  void TearDown() override { fs::remove_all(dir); }
  // `json` is the inside of the top-level object without its outer braces. The spec reaches the
  // shell in single quotes, so it must not contain one itself. A failed ASSERT leaves only this
  // helper: the calling test is marked as failed but carries on.
  void make(const std::string& json) {
    const std::string spec = "{\"out\": \"" + zip.string() + "\", " + json + "}";
    ASSERT_EQ(sh(std::string("python3 ") + VELQ_UPDATER_TEST_DIR "/make_zip.py '" + spec + "'"), 0) << spec;
  }
  velq::Result<void> extract(test_support::RecordingUi& ui) { return extract_installer(zip, msi, ui.st); }
};

}  // namespace

TEST_F(UpdaterExtract, decodes_every_supported_method_and_checks_its_crc) {
  // ZIP method numbers: 0 is stored, 8 Deflate, 12 bzip2, 14 LZMA, 93 Zstandard and 95 XZ.
  // Deflate64, number 9, has tests of its own below.
  for (int method : {0, 8, 12, 14, 93, 95}) {
    // Doubled braces are literal ones for fmt; the single {} takes the method. The installer comes
    // second and ends in upper-case .MSI, so the search has to pass over the text file and ignore
    // case.
    make(fmt::format(R"("entries": [{{"name": "pkg/readme.txt", "method": 0, "text": "hi"}},
                                    {{"name": "pkg/Setup.MSI", "method": {}, "size": 700000}}])",
                     method));
    test_support::RecordingUi ui;
    auto r = extract(ui);
    ASSERT_TRUE(r) << method << ": " << r.error();
    EXPECT_EQ(read_all(msi), payload(700000)) << method;
    // Each whole percentage is posted once, then 75 once more at the end.
    ASSERT_GE(ui.percents.size(), 2u) << method;
    EXPECT_EQ(ui.percents.back(), 75) << method;
    EXPECT_EQ(ui.percents[ui.percents.size() - 2], 75) << method;
    // The range leaves out the final repeated 75. In 70, 71, 72, 73, 74, 75, 75 the first six must
    // rise strictly; adjacent_find looks for a neighbour that is equal or lower and returns the
    // end of the range when there is none.
    EXPECT_TRUE(std::adjacent_find(ui.percents.begin(), ui.percents.end() - 1, std::greater_equal<int>()) ==
                ui.percents.end() - 1)
        << method;
    EXPECT_GE(ui.percents.front(), 70) << method;
  }
}

TEST_F(UpdaterExtract, ppmd_zip64_and_deflate64_entries_are_read) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before 7z reads it.
  std::ofstream(dir / "App.msi", std::ios::binary) << payload(200000);
  ASSERT_EQ(sh("cd " + dir.string() +
               " && 7z a -bd -tzip -mm=PPMd ppmd.zip App.msi >/dev/null && "
               "7z a -bd -tzip -mm=Deflate64 d64.zip App.msi >/dev/null"),
            0);
  fs::rename(dir / "ppmd.zip", zip);
  test_support::RecordingUi ui;
  auto r = extract(ui);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_all(msi), payload(200000));

  make(R"("zip64": true, "entries": [{"name": "x/app.msi", "method": 8, "size": 300000}])");
  r = extract(ui);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_all(msi), payload(300000));

  fs::rename(dir / "d64.zip", zip);
  r = extract(ui);
  ASSERT_TRUE(r) << r.error();
  // update.msi held 300000 bytes from the extraction before, so equality here also shows that a
  // longer old file leaves no tail behind.
  EXPECT_EQ(read_all(msi), payload(200000));
}

TEST_F(UpdaterExtract, deflate64_entries_made_by_7z_decode_to_their_bytes) {
  // Sources made here. 7z stores what does not shrink, so the small one is text that does and the
  // random one carries a run of zeros (its random part goes into stored blocks). The repetitive one
  // repeats a 40 KiB random block, so its matches reach back past 32 KiB (distance codes 30 and 31),
  // and its long runs use length code 285.
  ASSERT_EQ(sh("cd " + dir.string() +
               " && for i in $(seq 1 20); do echo \"hello, world number $i, hello again\"; done > small && "
               "head -c 40960 /dev/urandom > block && for i in 1 2 3 4 5 6 7 8 9 10 11 12; do cat block; done > "
               "repetitive && "
               "head -c 300000 /dev/zero >> repetitive && (head -c 1048576 /dev/urandom; head -c 65536 /dev/zero) > "
               "random && "
               "head -c 6291456 /dev/urandom | od -An -tx1 > large && cat repetitive >> large"),
            0);
  for (const char* name : {"small", "repetitive", "random", "large"}) {
    // 7z would update an archive that already exists, and copy_file throws when its target exists,
    // so both are removed on each round.
    fs::remove(zip);
    fs::remove(dir / "App.msi");
    fs::copy_file(dir / name, dir / "App.msi");
    ASSERT_EQ(sh("cd " + dir.string() + " && 7z a -bd -tzip -mm=Deflate64 update.zip App.msi >/dev/null"), 0) << name;
    {
      const int fd = ::open(zip.c_str(), O_RDONLY | O_CLOEXEC);
      auto z = ZipArchive::open(fd);
      ASSERT_TRUE(z && z->entries().size() == 1) << name;
      // Confirms that 7z really chose Deflate64; a stored entry would pass the byte comparison
      // without touching that decoder.
      EXPECT_EQ(z->entries()[0].method, 9) << name;
      ::close(fd);
    }
    test_support::RecordingUi ui;
    auto r = extract(ui);
    ASSERT_TRUE(r) << name << ": " << r.error();
    // Compared inside EXPECT_TRUE so that a mismatch does not print some 20 MB of data.
    EXPECT_TRUE(read_all(msi) == read_all(dir / name)) << name;
    EXPECT_EQ(ui.percents.back(), 75) << name;
    // Random 40 KiB blocks shrink only through matches 40960 bytes back.
    if (std::string_view(name) == "repetitive") {
      // The input is 12 * 40960 + 300000 = 791520 bytes. One random block has to be kept whole,
      // and the other 11 copies and the zeros cost little, hence a limit not far above 40960.
      EXPECT_LT(fs::file_size(zip), 60000u);
    }
  }
  // od prints three characters per byte, so 6291456 bytes give 18874368, exactly 18 MiB, before
  // the line ends and the appended copy of `repetitive` are counted.
  EXPECT_GT(fs::file_size(dir / "large"), 18u << 20);

  // An empty entry (7z stores those): one fixed-code block holding only its end code.
  make(R"("entries": [{"name": "App.msi", "method": 9, "raw_hex": "0300", "text": ""}])");
  test_support::RecordingUi ui;
  auto r = extract(ui);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(fs::file_size(msi), 0u);
}

TEST_F(UpdaterExtract, a_deflate64_stream_cut_short_or_damaged_says_so) {
  // A hex dump of random bytes shrinks, so 7z compresses it instead of storing it.
  ASSERT_EQ(sh("cd " + dir.string() +
               " && head -c 200000 /dev/urandom | od -An -tx1 > App.msi && "
               "7z a -bd -tzip -mm=Deflate64 d64.zip App.msi >/dev/null"),
            0);
  // make() overwrites update.zip, so the source archive has another name and stays intact for each
  // case.
  const std::string from = (dir / "d64.zip").string();
  struct Case {
    const char* name;
    std::string raw;
    std::string error;
  };
  const Case cases[] = {
      {"cut short", R"("cut": 5000)",
       "提取安装包失败: entry 'App.msi': Deflate64 data cut short: the stream ends before its last block"},
      {"bad block type", R"("set_bits": [0, 6])",
       "提取安装包失败: entry 'App.msi': Deflate64 data damaged: invalid block type"},
      {"stored CRC wrong", R"("bad_crc": true)", "提取安装包失败: entry 'App.msi': bad CRC (stored "},
  };
  for (const auto& c : cases) {
    // c.raw is an argument, so fmt does not parse it. The first case ends up as "raw_from":
    // {"zip": "<from>", "cut": 5000}.
    make(fmt::format(R"("entries": [{{"name": "App.msi", "raw_from": {{"zip": "{}", {}}}}}])", from, c.raw));
    test_support::RecordingUi ui;
    auto r = extract(ui);
    ASSERT_FALSE(r) << c.name;
    // Only the start is compared, because the CRC message goes on with text after "stored " and
    // the input is random on each run.
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
  }
}

TEST_F(UpdaterExtract, the_first_installer_in_directory_order_wins) {
  // Local headers hold a.msi first; the directory lists b.msi first.
  make(R"("reverse_directory": true, "entries": [{"name": "a.msi", "method": 0, "text": "A"},
                                                 {"name": "b.msi", "method": 8, "text": "B"}])");
  test_support::RecordingUi ui;
  ASSERT_TRUE(extract(ui));
  EXPECT_EQ(read_all(msi), "B");
}

TEST_F(UpdaterExtract, archives_without_an_installer_say_so) {
  // The third archive holds near misses: a folder entry whose name ends in a slash after .msi, and
  // a file with .msi in the middle of its name.
  for (
      const char* entries :
      {R"("entries": [])", R"("entries": [{"name": "setup.exe", "method": 8, "size": 10}])",
       R"("entries": [{"name": "pkg.msi/", "method": 0, "text": ""}, {"name": "x.msi.txt", "method": 0, "text": "x"}])"}) {
    make(entries);
    test_support::RecordingUi ui;
    auto r = extract(ui);
    ASSERT_FALSE(r) << entries;
    EXPECT_EQ(r.error(), "更新包内未找到安装文件") << entries;
    EXPECT_FALSE(fs::exists(msi));
  }
}

TEST_F(UpdaterExtract, unreadable_archives_report_the_readers_text) {
  // No archive has been made yet, so opening update.zip fails with errno 2.
  test_support::RecordingUi ui;
  auto r = extract(ui);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "打开更新包失败: No such file or directory (os error 2)");

  std::ofstream(zip) << "this is a plain text file, not an archive\n";
  r = extract(ui);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "not a zip archive: end of central directory record not found");

  // 300000 random bytes do not shrink, so 64 KiB parts give several files. zip gives the last
  // part, which holds the end record, the name split.zip; the other parts stay behind.
  ASSERT_EQ(sh("cd " + dir.string() +
               " && head -c 300000 /dev/urandom > big.msi && rm -f update.zip && "
               "zip -q -s 64k split.zip big.msi && mv split.zip update.zip"),
            0);
  r = extract(ui);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "multi-disk zip archives are not supported");
}

TEST_F(UpdaterExtract, an_encrypted_entry_before_the_installer_stops_the_search) {
  // The installer itself is readable, but the search goes in directory order and fails at the
  // encrypted entry before reaching it.
  make(R"("entries": [{"name": "secret.txt", "method": 0, "text": "s", "encrypted_flag": true},
                      {"name": "app.msi", "method": 0, "text": "M"}])");
  test_support::RecordingUi ui;
  auto r = extract(ui);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "读取更新包失败: entry 'secret.txt' is encrypted; no password is supplied");
  EXPECT_FALSE(fs::exists(msi));

  // A real ZipCrypto entry.
  fs::remove(zip);
  // Two zip runs add to one archive, and only the first passes a password, so s.txt is encrypted
  // and app.msi is not.
  ASSERT_EQ(sh("cd " + dir.string() +
               " && echo s > s.txt && echo m > app.msi && zip -q -P pw update.zip s.txt && "
               "zip -q update.zip app.msi && rm app.msi"),
            0);
  r = extract(ui);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "读取更新包失败: entry 's.txt' is encrypted; no password is supplied");
}

TEST_F(UpdaterExtract, a_damaged_entry_fails_and_leaves_a_partial_file) {
  make(R"("entries": [{"name": "app.msi", "method": 8, "size": 600000, "bad_crc": true}])");
  test_support::RecordingUi ui;
  auto r = extract(ui);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("提取安装包失败: ")) << r.error();
  EXPECT_NE(r.error().find("CRC"), std::string::npos) << r.error();
  // Data is written before the CRC verdict and is not removed on failure, so callers must go by
  // the result and not by whether the file exists.
  EXPECT_TRUE(fs::exists(msi));
}

TEST_F(UpdaterExtract, a_zero_length_installer_gives_an_empty_file_at_75) {
  make(R"("entries": [{"name": "app.msi", "method": 0, "text": ""}])");
  test_support::RecordingUi ui;
  ASSERT_TRUE(extract(ui));
  EXPECT_EQ(fs::file_size(msi), 0u);
  // With no data there is no progress step, which leaves just the closing 75; entries with data
  // end in two of them.
  EXPECT_EQ(ui.percents, (std::vector<int>{75}));
}

TEST_F(UpdaterExtract, an_entry_is_held_to_its_stated_size_and_to_the_free_space) {
  struct Case {
    const char* name;
    std::string entry;
    std::string error;
    // True when the failure comes after update.msi has been created, false when the entry is
    // refused beforehand.
    bool writes;
  };
  // The last stated size is 2^50 bytes, 1 PiB. Its expected text stops before the free space
  // figure, which differs between machines.
  const Case cases[] = {
      // 64 MiB of zeros deflate to about 64 KiB: stated as 64 KiB, a 1000:1 bomb.
      {"bomb", R"({"name": "app.msi", "method": 8, "zeros": 67108864, "stated_size": 65536})",
       "提取安装包失败: entry 'app.msi' holds more than its stated size of 65536 bytes", true},
      {"stored stream longer than stated", R"({"name": "app.msi", "method": 0, "size": 300000, "stated_size": 1000})",
       "提取安装包失败: entry 'app.msi' holds more than its stated size of 1000 bytes", true},
      {"bigger than the disk", R"({"name": "app.msi", "method": 8, "size": 1000, "stated_size": 1125899906842624})",
       "写入安装包失败: entry 'app.msi' needs 1125899906842624 bytes; the work folder's file system has ", false},
  };
  for (const auto& c : cases) {
    // The first two cases leave a partial file, which would make the last case's check for no file
    // fail.
    fs::remove(msi);
    make(R"("entries": [)" + c.entry + "]");
    test_support::RecordingUi ui;
    auto r = extract(ui);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
    EXPECT_EQ(fs::exists(msi), c.writes) << c.name;
    // Refused before more than the stated size reached the disk.
    if (c.writes) {
      // 65536 is the stated size of the first case; for the second, stated as 1000 bytes, this is
      // a looser limit.
      EXPECT_LE(fs::file_size(msi), 65536u) << c.name;
    }
  }
}
