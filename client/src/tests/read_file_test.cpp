#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/read_file.hpp"
#include "base/base64.hpp"
#include "fixture.hpp"

using namespace velq;
using app::read_file_base64;

namespace {
std::string answer(const Result<std::filesystem::path>& dir, std::string_view path,
                   app::OpenBeneath how = app::OpenBeneath::Kernel) {
  auto r = read_file_base64(dir, path, how);
  return r ? "ok:" + *r : r.error();
}

constexpr app::OpenBeneath kBothWays[] = {app::OpenBeneath::Kernel, app::OpenBeneath::Walk};
const char* name_of(app::OpenBeneath how) { return how == app::OpenBeneath::Kernel ? "openat2" : "walk"; }
}  // namespace

TEST(ReadFileBase64, confines_paths_to_the_resource_directory) {
  test::TempDir res, outside;
  test::write_file(res / "a.txt", "hi");
  test::write_file(res / "sub/b.txt", "sub");
  test::write_file(res / "empty", "");
  test::write_file(outside / "secret", "s");
  std::filesystem::create_symlink(outside / "secret", res / "link_out");
  std::filesystem::create_symlink(res / "a.txt", res / "link_in");
  Result<std::filesystem::path> dir = res.path;

  struct Case {
    std::string path, expected;
  };
  const std::vector<Case> cases = {
      {"a.txt", "ok:aGk="},
      {"sub/b.txt", "ok:c3Vi"},
      {"sub\\b.txt", "ok:c3Vi"},
      {"empty", "ok:"},
      {"", "无效的资源路径"},
      {"C:\\Windows\\win.ini", "无效的资源路径"},
      {"c:/Windows/win.ini", "无效的资源路径"},
      {"\\\\server\\share\\x", "无效的资源路径"},
      {"\\\\?\\C:\\x", "无效的资源路径"},
      {"..\\a.txt", "无效的资源路径"},
      {"sub/../a.txt", "无效的资源路径"},
      {"sub\\..\\a.txt", "无效的资源路径"},
      {"\\nothing-here-velq", "资源文件不可用"},
      {(outside / "secret").string(), "无效的资源路径"},
      {"\\" + (outside / "secret").string().substr(1), "无效的资源路径"},
      {"link_out", "无效的资源路径"},
      {"link_in", "ok:aGk="},
      {"sub", "资源文件不可用"},
      {"missing.txt", "资源文件不可用"},
  };
  for (app::OpenBeneath how : kBothWays)
    for (const auto& c : cases) EXPECT_EQ(answer(dir, c.path, how), c.expected) << c.path << " " << name_of(how);
  EXPECT_EQ(answer(Err("no exe"), "a.txt"), "获取资源目录失败");
  EXPECT_EQ(answer(res / "gone", "a.txt"), "资源目录不可用");
}

TEST(ReadFileBase64, accepts_exactly_10_mib_and_refuses_one_byte_more) {
  test::TempDir res;
  std::string big(app::kMaxResourceFile, 'x');
  test::write_file(res / "max.bin", big);
  test::write_file(res / "over.bin", big + "x");
  auto r = read_file_base64(res.path, "max.bin");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, base64::encode(big));
  EXPECT_EQ(answer(res.path, "over.bin"), "资源文件不可用");
}

TEST(ReadFileBase64, refuses_a_fifo_without_blocking) {
  test::TempDir res;
  ASSERT_EQ(::mkfifo((res / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(answer(res.path, "pipe"), "资源文件不可用");
}

// A folder on the path is swapped, atomically and over and over, with a link to a folder outside
// that holds a file of the same name; every read gets the inside file or a refusal, never the
// outside one.
TEST(ReadFileBase64, a_folder_swapped_for_a_link_during_reads_never_leads_outside) {
  test::TempDir res, outside;
  test::write_file(res / "sub/f.txt", "inside");
  test::write_file(outside / "f.txt", "SECRET");
  std::filesystem::create_directory_symlink(outside.path, res / "swap");
  const std::string inside = "ok:" + base64::encode(std::string("inside"));

  for (app::OpenBeneath how : kBothWays) {
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
      const std::string a = (res / "sub").string(), b = (res / "swap").string();
      while (!stop.load(std::memory_order_relaxed))
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    });
    long reads = 0, served = 0, refused = 0, escapes = 0;
    std::vector<std::string> unexpected;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (reads < 100000 && std::chrono::steady_clock::now() < until) {
      const std::string got = answer(res.path, "sub/f.txt", how);
      ++reads;
      if (got == inside)
        ++served;
      else if (got == "无效的资源路径" || got == "资源文件不可用")
        ++refused;
      else if (got.starts_with("ok:"))
        ++escapes;
      else if (unexpected.size() < 5)
        unexpected.push_back(got);
    }
    stop = true;
    swapper.join();
    std::printf("[read-race] %s: %ld reads, %ld served, %ld refused, %ld swaps\n", name_of(how), reads, served, refused,
                swaps.load());
    EXPECT_EQ(escapes, 0) << name_of(how);
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    // The race was really run: both states of the folder were met.
    EXPECT_GT(served, 0) << name_of(how);
    EXPECT_GT(refused, 0) << name_of(how);
    // Put the real folder back in place for the next round.
    if (std::filesystem::is_symlink(res / "sub")) {
      ASSERT_EQ(::renameat2(AT_FDCWD, (res / "sub").c_str(), AT_FDCWD, (res / "swap").c_str(), RENAME_EXCHANGE), 0);
    }
  }
}
