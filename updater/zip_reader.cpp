#include "zip_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <zlib.h>

#include "inflate64.hpp"
#include "work_files.hpp"

namespace velq::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kEocdSig = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::uint32_t kZip64EocdSig = 0x06064b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::size_t kEocdSize = 22;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
// Free space an extraction leaves on the work folder's file system at least.
constexpr std::uint64_t kFreeSpaceMargin = 64ull << 20;

std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) { return std::uint32_t(le16(p)) | (std::uint32_t(le16(p + 2)) << 16); }
std::uint64_t le64(const unsigned char* p) { return std::uint64_t(le32(p)) | (std::uint64_t(le32(p + 4)) << 32); }

void put16(std::string& s, std::uint16_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, std::uint16_t(v & 0xFFFF));
  put16(s, std::uint16_t(v >> 16));
}
void put64(std::string& s, std::uint64_t v) {
  put32(s, std::uint32_t(v & 0xFFFFFFFFu));
  put32(s, std::uint32_t(v >> 32));
}

// Reads exactly len bytes at off; false on a short file or an I/O error.
bool pread_all(int fd, void* buf, std::size_t len, std::uint64_t off) {
  auto* p = static_cast<char*>(buf);
  while (len > 0) {
    const ssize_t n = ::pread(fd, p, len, off_t(off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= std::size_t(n);
    off += std::uint64_t(n);
  }
  return true;
}

bool ends_with_msi(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return tail == ".msi";
}

}  // namespace

Result<ZipArchive> ZipArchive::open(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err(os_error_text(errno));
  const std::uint64_t size = std::uint64_t(st.st_size);
  if (size < kEocdSize) return Err("not a zip archive: end of central directory record not found");

  const std::size_t tail_len = std::size_t(std::min<std::uint64_t>(size, 0xFFFF + kEocdSize));
  std::vector<unsigned char> tail(tail_len);
  if (!pread_all(fd, tail.data(), tail_len, size - tail_len)) return Err("zip archive could not be read");
  std::optional<std::size_t> eocd;
  for (std::size_t i = tail_len - kEocdSize + 1; i-- > 0;) {
    if (le32(&tail[i]) == kEocdSig && i + kEocdSize + le16(&tail[i + 20]) <= tail_len) {
      eocd = i;
      break;
    }
  }
  if (!eocd) return Err("not a zip archive: end of central directory record not found");
  const unsigned char* e = &tail[*eocd];
  const std::uint64_t eocd_pos = size - tail_len + *eocd;
  std::uint64_t disk = le16(e + 4), cd_disk = le16(e + 6), disk_entries = le16(e + 8), total = le16(e + 10);
  std::uint64_t cd_size = le32(e + 12), cd_offset = le32(e + 16);

  const bool zip64 = disk == 0xFFFF || cd_disk == 0xFFFF || disk_entries == 0xFFFF || total == 0xFFFF ||
                     cd_size == 0xFFFFFFFFu || cd_offset == 0xFFFFFFFFu;
  std::uint64_t directory_end = eocd_pos;
  if (zip64 && eocd_pos >= 20) {
    unsigned char loc[20];
    if (pread_all(fd, loc, sizeof loc, eocd_pos - 20) && le32(loc) == kZip64LocatorSig) {
      if (le32(loc + 16) != 1) return Err("multi-disk zip archives are not supported");
      const std::uint64_t rec_pos = le64(loc + 8);
      unsigned char rec[56];
      if (rec_pos + sizeof rec > eocd_pos - 20 || !pread_all(fd, rec, sizeof rec, rec_pos) ||
          le32(rec) != kZip64EocdSig)
        return Err("damaged zip archive: bad Zip64 end of central directory record");
      disk = le32(rec + 16);
      cd_disk = le32(rec + 20);
      disk_entries = le64(rec + 24);
      total = le64(rec + 32);
      cd_size = le64(rec + 40);
      cd_offset = le64(rec + 48);
      directory_end = rec_pos;
    }
  }
  if (disk != 0 || cd_disk != 0 || disk_entries != total) return Err("multi-disk zip archives are not supported");
  if (cd_offset > directory_end || cd_size > directory_end - cd_offset || total > cd_size / kCentralHeaderSize)
    return Err("damaged zip archive: central directory out of bounds");

  ZipArchive z;
  z.fd_ = fd;
  z.file_size_ = size;
  std::vector<unsigned char> cd(cd_size);
  if (cd_size && !pread_all(fd, cd.data(), cd.size(), cd_offset)) return Err("zip archive could not be read");
  std::size_t pos = 0;
  z.entries_.reserve(total);
  for (std::uint64_t i = 0; i < total; ++i) {
    if (cd.size() - pos < kCentralHeaderSize || le32(&cd[pos]) != kCentralSig)
      return Err("damaged zip archive: bad central directory entry");
    const unsigned char* h = &cd[pos];
    const std::size_t nlen = le16(h + 28), xlen = le16(h + 30), clen = le16(h + 32);
    if (cd.size() - pos - kCentralHeaderSize < nlen + xlen + clen)
      return Err("damaged zip archive: bad central directory entry");
    ZipEntry en;
    en.flags = le16(h + 8);
    en.method = le16(h + 10);
    en.mod_time = le16(h + 12);
    en.mod_date = le16(h + 14);
    en.crc32 = le32(h + 16);
    en.compressed_size = le32(h + 20);
    en.size = le32(h + 24);
    en.local_header_offset = le32(h + 42);
    const std::uint32_t start_disk = le16(h + 34);
    en.name.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), nlen);
    // The Zip64 extra field carries, in this order, whichever of the values above were saturated.
    const unsigned char* x = h + kCentralHeaderSize + nlen;
    for (std::size_t k = 0; k + 4 <= xlen;) {
      const std::uint16_t id = le16(x + k), len = le16(x + k + 2);
      if (k + 4 + len > xlen) break;
      if (id == 0x0001) {
        const unsigned char* f = x + k + 4;
        std::size_t left = len;
        auto take = [&](std::uint64_t& v) {
          if (left < 8) return;
          v = le64(f);
          f += 8;
          left -= 8;
        };
        if (en.size == 0xFFFFFFFFu) take(en.size);
        if (en.compressed_size == 0xFFFFFFFFu) take(en.compressed_size);
        if (en.local_header_offset == 0xFFFFFFFFu) take(en.local_header_offset);
      }
      k += 4 + len;
    }
    if (start_disk != 0 && start_disk != 0xFFFF) return Err("multi-disk zip archives are not supported");
    z.entries_.push_back(std::move(en));
    pos += kCentralHeaderSize + nlen + xlen + clen;
  }
  return z;
}

Result<void> ZipArchive::check_entry(std::size_t index) const {
  const ZipEntry& en = entries_.at(index);
  unsigned char h[kLocalHeaderSize];
  if (en.local_header_offset > file_size_ || !pread_all(fd_, h, sizeof h, en.local_header_offset) ||
      le32(h) != kLocalSig)
    return Errf("damaged local header of entry '{}'", en.name);
  if (en.encrypted() || (le16(h + 6) & 1)) return Errf("entry '{}' is encrypted; no password is supplied", en.name);
  const std::uint64_t data = en.local_header_offset + kLocalHeaderSize + le16(h + 26) + le16(h + 28);
  if (data > file_size_ || en.compressed_size > file_size_ - data)
    return Errf("damaged zip archive: data of entry '{}' runs past the end", en.name);
  return {};
}

// A single-entry stream for libarchive: a local header rebuilt from the directory (sizes and CRC known,
// no data descriptor), then the entry's compressed bytes read from the file.
struct EntryReader::Impl {
  std::string name;
  std::uint64_t size = 0;      // stated in the directory
  std::uint64_t produced = 0;  // decompressed so far
  int fd = -1;
  std::string header;
  std::uint64_t data_offset = 0;
  std::uint64_t data_left = 0;
  bool header_sent = false;
  std::vector<char> chunk;
  archive* a = nullptr;
  std::string error;
  // Deflate64 entries are decoded here, with the CRC-32 checked at the end.
  std::unique_ptr<Inflate64> d64;
  std::uint32_t crc = 0, stated_crc = 0;

  ~Impl() {
    if (a) archive_read_free(a);
  }

  static la_ssize_t on_read(archive*, void* user, const void** out) {
    auto& s = *static_cast<Impl*>(user);
    if (!s.header_sent) {
      s.header_sent = true;
      *out = s.header.data();
      return la_ssize_t(s.header.size());
    }
    if (s.data_left == 0) return 0;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(s.data_left, s.chunk.size()));
    if (!pread_all(s.fd, s.chunk.data(), n, s.data_offset)) {
      s.error = errno ? os_error_text(errno) : std::string("unexpected end of the zip archive");
      return -1;
    }
    s.data_offset += n;
    s.data_left -= n;
    *out = s.chunk.data();
    return la_ssize_t(n);
  }
};

EntryReader::EntryReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

Result<std::size_t> EntryReader::read(char* buf, std::size_t len) {
  // Never more than one byte past the stated size is asked for, so a stream that runs on is refused
  // as soon as it passes that size.
  const std::uint64_t room = impl_->size - std::min(impl_->size, impl_->produced);
  if (room < len) len = std::size_t(room + 1);
  if (impl_->d64) return read_deflate64(buf, len);
  const la_ssize_t n = archive_read_data(impl_->a, buf, len);
  // ARCHIVE_WARN (a bad CRC after the last bytes) counts as failure too.
  if (n < 0) {
    if (!impl_->error.empty()) return Err(impl_->error);
    const char* why = archive_error_string(impl_->a);
    return Err(why ? why : "zip entry could not be decoded");
  }
  impl_->produced += std::uint64_t(n);
  if (impl_->produced > impl_->size)
    return Errf("entry '{}' holds more than its stated size of {} bytes", impl_->name, impl_->size);
  return std::size_t(n);
}

Result<std::size_t> EntryReader::read_deflate64(char* buf, std::size_t len) {
  Impl& s = *impl_;
  auto n = s.d64->read(reinterpret_cast<std::uint8_t*>(buf), len);
  if (!n) return Errf("entry '{}': {}", s.name, n.error());
  s.crc = std::uint32_t(crc32_z(s.crc, reinterpret_cast<const Bytef*>(buf), *n));
  s.produced += *n;
  if (s.produced > s.size) return Errf("entry '{}' holds more than its stated size of {} bytes", s.name, s.size);
  if (*n == 0) {
    if (s.produced < s.size)
      return Errf("entry '{}' holds {} bytes, fewer than its stated size of {}", s.name, s.produced, s.size);
    if (s.crc != s.stated_crc)
      return Errf("entry '{}': bad CRC (stored {:08x}, computed {:08x})", s.name, s.stated_crc, s.crc);
  }
  return *n;
}

Result<EntryReader> ZipArchive::open_entry(std::size_t index) const {
  TRY(check_entry(index));
  const ZipEntry& en = entries_.at(index);
  unsigned char h[kLocalHeaderSize];
  if (!pread_all(fd_, h, sizeof h, en.local_header_offset)) return Errf("damaged local header of entry '{}'", en.name);

  auto impl = std::make_unique<EntryReader::Impl>();
  impl->name = en.name;
  impl->size = en.size;
  impl->fd = fd_;
  impl->data_offset = en.local_header_offset + kLocalHeaderSize + le16(h + 26) + le16(h + 28);
  impl->data_left = en.compressed_size;
  impl->chunk.resize(262144);
  if (en.method == 9) {
    impl->stated_crc = en.crc32;
    EntryReader::Impl* s = impl.get();
    impl->d64 = std::make_unique<Inflate64>([s]() -> Result<std::span<const std::uint8_t>> {
      if (s->data_left == 0) return std::span<const std::uint8_t>();
      const std::size_t n = std::size_t(std::min<std::uint64_t>(s->data_left, s->chunk.size()));
      if (!pread_all(s->fd, s->chunk.data(), n, s->data_offset))
        return Err(errno ? os_error_text(errno) : std::string("unexpected end of the zip archive"));
      s->data_offset += n;
      s->data_left -= n;
      return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s->chunk.data()), n);
    });
    return EntryReader(std::move(impl));
  }
  const bool zip64 = en.size >= 0xFFFFFFFFu || en.compressed_size >= 0xFFFFFFFFu;
  std::string& s = impl->header;
  put32(s, kLocalSig);
  put16(s, zip64 ? 45 : 20);
  put16(s, std::uint16_t(en.flags & ~0x0008));
  put16(s, en.method);
  put16(s, en.mod_time);
  put16(s, en.mod_date);
  put32(s, en.crc32);
  put32(s, zip64 ? 0xFFFFFFFFu : std::uint32_t(en.compressed_size));
  put32(s, zip64 ? 0xFFFFFFFFu : std::uint32_t(en.size));
  put16(s, std::uint16_t(en.name.size()));
  put16(s, zip64 ? 20 : 0);
  s += en.name;
  if (zip64) {
    put16(s, 0x0001);
    put16(s, 16);
    put64(s, en.size);
    put64(s, en.compressed_size);
  }

  impl->a = archive_read_new();
  if (!impl->a) return Err("zip reader could not be created");
  archive_read_support_format_zip_streamable(impl->a);
  archive_read_support_filter_none(impl->a);
  if (archive_read_open(impl->a, impl.get(), nullptr, &EntryReader::Impl::on_read, nullptr) != ARCHIVE_OK) {
    const char* why = archive_error_string(impl->a);
    return Err(why ? why : "zip entry could not be opened");
  }
  archive_entry* entry = nullptr;
  if (archive_read_next_header(impl->a, &entry) < ARCHIVE_WARN) {
    const char* why = archive_error_string(impl->a);
    return Err(impl->error.empty() ? std::string(why ? why : "zip entry could not be opened") : impl->error);
  }
  return EntryReader(std::move(impl));
}

Result<void> extract_installer(const fs::path& archive_path, const fs::path& installer, ProgressState& state) {
  const int zfd = ::open(archive_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (zfd < 0) return Err("打开更新包失败: " + os_error_text(errno));
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } zclose{zfd};

  auto zip = ZipArchive::open(zfd);
  if (!zip) return Err(zip.error());
  if (zip->entries().empty()) return Err("更新包内未找到安装文件");
  for (std::size_t i = 0; i < zip->entries().size(); ++i) {
    if (auto ok = zip->check_entry(i); !ok) return Err("读取更新包失败: " + ok.error());
    const ZipEntry& en = zip->entries()[i];
    if (!ends_with_msi(en.name)) continue;

    // Refused before anything is written when the entry cannot fit beside a margin of free space.
    struct statvfs fsinfo {};
    const fs::path folder = installer.has_parent_path() ? installer.parent_path() : fs::path(".");
    if (::statvfs(folder.c_str(), &fsinfo) == 0) {
      const unsigned __int128 free_bytes = static_cast<unsigned __int128>(fsinfo.f_bavail) * fsinfo.f_frsize;
      if (static_cast<unsigned __int128>(en.size) + kFreeSpaceMargin > free_bytes)
        return Errf(
            "写入安装包失败: entry '{}' needs {} bytes; the work folder's file system has {} bytes free and "
            "keeps {} in reserve",
            en.name, en.size, std::uint64_t(free_bytes), kFreeSpaceMargin);
    }
    const int out = ::open(installer.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return Err("写入安装包失败: " + os_error_text(errno));
    Closer oclose{out};
    auto reader = zip->open_entry(i);
    if (!reader) return Err("提取安装包失败: " + reader.error());
    std::vector<char> buf(262144);
    std::uint64_t copied = 0;
    std::optional<std::uint8_t> last;
    while (true) {
      auto n = reader->read(buf.data(), buf.size());
      if (!n) return Err("提取安装包失败: " + n.error());
      if (*n == 0) break;
      std::string_view bytes(buf.data(), *n);
      while (!bytes.empty()) {
        const ssize_t w = ::write(out, bytes.data(), bytes.size());
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return Err("写入安装包失败: " + os_error_text(errno));
        bytes.remove_prefix(std::size_t(w));
      }
      copied = copied + *n < copied ? UINT64_MAX : copied + *n;
      std::uint8_t p = 70;
      if (en.size > 0) {
        const unsigned __int128 q = static_cast<unsigned __int128>(copied) * 5 / en.size;
        p = std::uint8_t(70 + std::min<unsigned __int128>(5, q));
      }
      if (last != p) {
        state.set_percent(p);
        post_repaint();
        last = p;
      }
    }
    state.set_percent(75);
    post_repaint();
    if (::close(out) != 0) {
      oclose.fd = -1;
      return Err("写入安装包失败: " + os_error_text(errno));
    }
    oclose.fd = -1;
    return {};
  }
  return Err("更新包内未找到安装文件");
}

}  // namespace velq::updater
