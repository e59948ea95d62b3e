/*
 * Checks how page data and files are read: embedded entries are found by path and unpacked with
 * brotli, and files on disk are read only when a list of scope patterns allows it. The first test
 * compresses its pages at run time and points a small table at them; the second builds a real
 * directory tree with symlinks and compares contents or exact error texts. The tree lives under
 * /tmp and goes away with the TempDir that made it.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <filesystem>
#include <fstream>

#include "shell/assets.hpp"

using namespace velq::shell;
namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> brotli(const std::string& s) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
  // n goes in as the buffer's capacity and comes back as the compressed length, so the buffer has
  // to be cut to n before its size means anything.
  std::size_t n = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                    reinterpret_cast<const uint8_t*>(s.data()), &n, out.data()));
  out.resize(n);
  return out;
}

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/velq-assets-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

void write(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the next line of a test reads it.
  std::ofstream(p, std::ios::binary) << s;
}

}  // namespace

TEST(PageBundle, finds_entries_by_path_and_decompresses_them) {
  const std::string html = "<!doctype html><title>登录</title>";
  auto packed = brotli(html);
  // Entries point into `packed`, which must outlive the table. The last field is the unpacked size
  // in bytes: the page is 36 bytes (each Chinese character takes three), so the second entry
  // claims 39 for the same data.
  EmbeddedAsset table[] = {{"/login.html", packed.data(), packed.size(), html.size()},
                           {"/bad.html", packed.data(), packed.size(), html.size() + 3}};
  const EmbeddedAsset* a = find_asset(EmbeddedAssets{table}, "/login.html");
  ASSERT_NE(a, nullptr);
  auto text = decompress(*a);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, html);
  EXPECT_EQ(find_asset(EmbeddedAssets{table}, "/debug.html"), nullptr);
  EXPECT_FALSE(decompress(table[1]));  // recorded size disagrees
  unsigned char junk[] = {1, 2, 3, 4};
  EmbeddedAsset broken{"/x", junk, sizeof junk, 10};
  EXPECT_FALSE(decompress(broken));
}

TEST(AssetScope, serves_regular_files_inside_the_scope_only) {
  TempDir t;
  fs::path data = t.path / "data";
  write(data / "tts_cache" / "a.mp3", "ID3");
  write(data / "gift-assets" / "sub" / "g.png", "PNG");
  write(data / "agent.db", "secret");
  write(t.path / "outside.txt", "outside");
  fs::create_directories(data / "tts_cache" / "dir");
  fs::create_symlink(data / "agent.db", data / "tts_cache" / "link.db");
  fs::create_symlink(data / "tts_cache" / "a.mp3", data / "gift-assets" / "inner-link.mp3");
  // $APPDATA is resolved against the `data` argument of the calls below.
  const std::vector<std::string> scope = {"$APPDATA/tts_cache/**", "$APPDATA/gift-assets/**"};

  auto ok = read_scoped_file(scope, data, (data / "tts_cache" / "a.mp3").string());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "ID3");
  EXPECT_EQ(*read_scoped_file(scope, data, (data / "gift-assets/sub/g.png").string()), "PNG");
  // A link whose target stays inside the scope is served; one that leads out is not.
  EXPECT_EQ(*read_scoped_file(scope, data, (data / "gift-assets/inner-link.mp3").string()), "ID3");
  // The error text depends on the scope first. A path outside it gets one text whether or not the
  // file exists, while inside it the reason is specific. The folder `tts_cache` is itself outside,
  // because its pattern covers only what lies below it.
  const std::pair<std::string, std::string> refused[] = {
      {(data / "tts_cache/link.db").string(), "path outside the asset scope"},
      {(data / "tts_cache/../agent.db").string(), "path outside the asset scope"},
      {(data / "agent.db").string(), "path outside the asset scope"},
      {(t.path / "outside.txt").string(), "path outside the asset scope"},
      {(data / "tts_cache").string(), "path outside the asset scope"},
      {(data / "tts_cache/dir").string(), "not a regular file"},
      {(data / "tts_cache/missing.mp3").string(), "asset not found"},
      {"tts_cache/a.mp3", "path outside the asset scope"},
      {"", "path outside the asset scope"},
  };
  for (const auto& [path, err] : refused) {
    auto r = read_scoped_file(scope, data, path);
    // This has to stop the test, since error() has a meaning only for a failed result.
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), err) << path;
  }
  // A sibling whose name starts with a scope folder's name is outside it.
  write(data / "tts_cache_evil" / "x", "x");
  EXPECT_FALSE(read_scoped_file(scope, data, (data / "tts_cache_evil/x").string()));
}
