#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/read_file.hpp"
#include "base/base64.hpp"
#include "fixture.hpp"

using namespace velq;
using app::read_file_base64;

namespace {
std::string answer(const Result<std::filesystem::path>& dir, std::string_view path) {
  auto r = read_file_base64(dir, path);
  return r ? "ok:" + *r : r.error();
}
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
  for (const auto& c : cases) EXPECT_EQ(answer(dir, c.path), c.expected) << c.path;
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
