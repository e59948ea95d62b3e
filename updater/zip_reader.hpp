// Zip reading for the installer extraction: our own scan of the end record and central directory
// (Zip64 included; directory order; empty archives are fine), and one entry decoded by libarchive from a
// synthetic single-entry stream built from the directory's sizes and CRC, so the decoder checks the CRC;
// Deflate64 entries (which libarchive cannot decode) go through our own decoder (inflate64.hpp).
//
//   auto zip = TRY(ZipArchive::open(fd));              // errors: the reader's own text
//   for (std::size_t i = 0; i < zip.entries().size(); ++i) {
//     TRY(zip.check_entry(i));                         // local header, encryption
//     auto reader = TRY(zip.open_entry(i));
//     while (std::size_t n = TRY(reader.read(buf, sizeof buf))) ...;
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "progress.hpp"

namespace velq::updater {

struct ZipEntry {
  std::string name;  // as stored ("/" separated); not decoded
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t mod_time = 0, mod_date = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;
  bool encrypted() const { return flags & 1; }
};

class EntryReader {
 public:
  EntryReader(EntryReader&&) noexcept;
  ~EntryReader();
  // Decompressed bytes into buf; 0 at the end. A bad CRC or a corrupt stream is an error.
  Result<std::size_t> read(char* buf, std::size_t len);

  struct Impl;

 private:
  friend class ZipArchive;
  explicit EntryReader(std::unique_ptr<Impl> impl);
  Result<std::size_t> read_deflate64(char* buf, std::size_t len);
  std::unique_ptr<Impl> impl_;
};

class ZipArchive {
 public:
  // Reads the directory of the zip open on `fd` (not taken over; must outlive the archive).
  static Result<ZipArchive> open(int fd);
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // Checks the entry's local header and refuses encrypted entries.
  Result<void> check_entry(std::size_t index) const;
  Result<EntryReader> open_entry(std::size_t index) const;

 private:
  int fd_ = -1;
  std::uint64_t file_size_ = 0;
  std::vector<ZipEntry> entries_;
};

// Picks the first entry (directory order) whose name ends in ".msi" and copies it to `installer`,
// moving the percentage from 70 to 75. Fails with the extraction step's message texts.
Result<void> extract_installer(const std::filesystem::path& archive, const std::filesystem::path& installer,
                               ProgressState& state);

}  // namespace velq::updater
