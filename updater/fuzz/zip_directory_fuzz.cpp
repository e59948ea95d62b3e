// libFuzzer target: the zip end record and central directory scan, the local-header checks and the
// decoding of every entry, on arbitrary bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zip_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("zip", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) == ssize_t(size)) {
    if (auto zip = velq::updater::ZipArchive::open(fd)) {
      std::vector<char> buf(65536);
      for (std::size_t i = 0; i < zip->entries().size() && i < 16; ++i) {
        auto reader = zip->open_entry(i);
        if (!reader) continue;
        for (int n = 0; n < 64; ++n) {
          auto got = reader->read(buf.data(), buf.size());
          if (!got || *got == 0) break;
        }
      }
    }
  }
  ::close(fd);
  return 0;
}
