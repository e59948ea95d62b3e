/*
 * Supplies file contents from two sources: a table of Brotli-compressed entries, and the local
 * disk within a list of path patterns. For disk reads the requested path is first made canonical,
 * then matched against the patterns, then opened and checked again through the descriptor. That
 * order matters, because the matching compares path components and expects links and ".." to be
 * resolved already.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.hpp"

namespace velq::shell {

namespace fs = std::filesystem;

const EmbeddedAsset* find_asset(EmbeddedAssets assets, std::string_view path) {
  for (const auto& a : assets)
    if (a.path && path == a.path) return &a;
  return nullptr;
}

Result<std::string> decompress(const EmbeddedAsset& asset) {
  // One spare byte lets a stream longer than recorded be caught.
  std::string out(asset.original_size + 1, '\0');
  std::size_t size = out.size();
  // size carries the buffer's capacity in and the decoded length out. With 10 bytes recorded the
  // buffer has 11: a stream of 11 fails the size check below, and a longer one fails to decode.
  auto rc = BrotliDecoderDecompress(asset.size, asset.data, &size, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS) return Errf("corrupt bundle entry {}", asset.path);
  if (size != asset.original_size) return Errf("bundle entry {} has the wrong size", asset.path);
  out.resize(size);
  return out;
}

// For base /a/b, /a/bc does not match, /a/b/c leaves one component and /a/b/c/d leaves two, which
// direct_only refuses. The base itself leaves none and is not contained.
static bool contains(const fs::path& base, const fs::path& p, bool direct_only) {
  auto b = base.begin(), pe = p.begin();
  for (; b != base.end(); ++b, ++pe) {
    if (pe == p.end() || *b != *pe) return false;
  }
  std::size_t rest = static_cast<std::size_t>(std::distance(pe, p.end()));
  return direct_only ? rest == 1 : rest >= 1;
}

bool in_asset_scope(const std::vector<std::string>& scope, const fs::path& app_data, const fs::path& file) {
  std::error_code ec;
  // file is canonical, so the data directory must be too, or a link in its path would prevent a
  // match. If it can't be resolved, nothing is in scope, not even under absolute patterns.
  fs::path data = fs::canonical(app_data, ec);
  if (ec) return false;
  for (const auto& pattern : scope) {
    constexpr std::string_view var = "$APPDATA";
    std::string_view pat = pattern;
    fs::path root;
    if (pat.starts_with(var)) {
      root = data;
      pat.remove_prefix(var.size());
      while (pat.starts_with("/")) pat.remove_prefix(1);
    } else if (pat.starts_with("/")) {
      root = "/";
    } else {
      continue;
    }
    bool recursive = false, direct = false;
    if (pat.ends_with("/**") || pat == "**") {
      recursive = true;
      pat.remove_suffix(pat == "**" ? 2 : 3);
    } else if (pat.ends_with("/*") || pat == "*") {
      direct = true;
      pat.remove_suffix(pat == "*" ? 1 : 2);
    }
    if (pat.find('*') != std::string_view::npos) continue;  // other globs are not supported
    // A pattern whose base does not exist grants nothing, and the next one is tried.
    fs::path base = fs::canonical(root / fs::path(pat), ec);
    if (ec) continue;
    if (recursive || direct) {
      if (contains(base, file, direct)) return true;
    } else if (base == file) {
      return true;
    }
  }
  return false;
}

Result<std::string> read_scoped_file(const std::vector<std::string>& scope, const fs::path& app_data,
                                     std::string_view requested) {
  if (requested.empty() || requested.front() != '/') return Err("path outside the asset scope");
  std::error_code ec;
  fs::path file = fs::canonical(fs::path(requested), ec);
  if (ec) return Err("asset not found");
  if (!in_asset_scope(scope, app_data, file)) return Err("path outside the asset scope");
  // O_NOFOLLOW refuses a link that took the file's place after canonicalisation, and O_NONBLOCK
  // keeps the open from hanging on a FIFO.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return Err(errno == ELOOP ? "not a regular file" : "asset unreadable");
  struct stat st {};
  // Asks the open descriptor, not the path, so the type and size belong to the file being read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Err("not a regular file");
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // read() may deliver less than asked, hence the loop. A file that shrank meanwhile ends it early
  // and the result is cut to fit; bytes added after fstat are not read.
  while (got < out.size()) {
    ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

}  // namespace velq::shell
