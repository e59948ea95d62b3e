// libFuzzer target: a sidecar's output stream as the manager reads it (start-up frame, then
// reply frames parsed as JSON replies). Input bytes are served through a memfd.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "speech/sidecar/frame.hpp"

using namespace velq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = ::memfd_create("frames", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  ::lseek(fd, 0, SEEK_SET);
  if (auto startup = frame::read_startup(fd)) {
    (void)json::parse(frame::as_text(startup->body));
    for (int i = 0; i < 64; ++i) {
      auto len = frame::read_length(fd);
      if (!len || *len > frame::kReplyMax) break;
      std::vector<std::uint8_t> body(std::min<std::uint32_t>(*len, 1 << 20));
      if (!frame::read_exact(fd, body)) break;
      if (auto reply = json::parse(frame::as_text(body))) (void)frame::reply_text("ocr-server", *reply);
    }
  }
  ::close(fd);
  return 0;
}
