// Screen capture: one still frame of the primary monitor as tightly packed, top-down BGRA.
// There is no capture thread and no cached picture: every screen-reading command calls
// capture_frame() once. The default source is the X11 root window of the default screen (one
// display connection and one shared-memory image kept for the life of the process); tests install
// their own source with ScopedFrameSource.
//
//   BgraFrame f = TRY(screen::capture_frame());
//   const std::uint8_t* px = &f.data[(y * f.width + x) * 4];   // B, G, R, A (A always 0xFF from X11)
//
//   screen::ScopedFrameSource fake(std::make_shared<screen::FixedFrameSource>(frame));
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velq::screen {

// height rows, top row first, each exactly width * 4 bytes (B, G, R, A), no row padding.
struct BgraFrame {
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A frame that someone else owns: row y starts at data + y * stride, 4 bytes per pixel
// (B, G, R and a fourth byte that may be anything: only BgraFrame promises an opaque alpha).
struct FrameView {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
};

// Where frames come from. capture() returns a complete frame or one error text, never an empty frame.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual Result<BgraFrame> capture() = 0;
  // Captures one frame and calls `use` with a view that is valid only during the call. The X11
  // source hands out its shared-memory image without copying and holds its device lock meanwhile,
  // so `use` must not capture again. The default goes through capture().
  virtual Result<void> read(const std::function<void(const FrameView&)>& use) {
    BgraFrame f = TRY(capture());
    use(FrameView{f.data.data(), f.width, f.height, static_cast<std::size_t>(f.width) * 4});
    return {};
  }
};

// Captures one frame from the installed source (the X11 source unless a test installed another).
Result<BgraFrame> capture_frame();

// Captures one frame and hands a view of it to `use` (see FrameSource::read).
Result<void> read_frame(const std::function<void(const FrameView&)>& use);

// read_frame for a function that returns a Result: its result, or the capture's error.
//   auto jpeg = TRY(with_frame([](const FrameView& v) { return encode_view(v); }));
template <class F>
auto with_frame(F&& f) -> decltype(f(FrameView{})) {
  using R = decltype(f(FrameView{}));
  // The conversion builds f's result straight into `out`, with no temporary to move from and
  // destroy (GCC 12 at -O2 and above misreads that temporary's destruction as a free of
  // non-heap memory).
  struct Call {
    F& f;
    const FrameView& v;
    operator R() const { return f(v); }
  };
  std::optional<R> out;
  TRY(read_frame([&](const FrameView& v) { out.emplace(Call{f, v}); }));
  return std::move(*out);
}

// The process-wide X11 source. Its failures are permanent where the connection cannot be opened
// or was lost; other failures affect one capture.
FrameSource& x11_frame_source();

// Whether the X11 source currently reads through its shared-memory image (false before the first
// capture and after a fallback to XGetImage). For diagnostics and tests.
bool x11_shared_memory_active();

// Installs a source for every later capture_frame(); nullptr restores the X11 source.
// Returns the previously installed override (nullptr when none).
std::shared_ptr<FrameSource> set_frame_source(std::shared_ptr<FrameSource> source);

// Installs a source for the lifetime of the object, then restores the previous one.
class ScopedFrameSource {
 public:
  explicit ScopedFrameSource(std::shared_ptr<FrameSource> source) : previous_(set_frame_source(std::move(source))) {}
  ~ScopedFrameSource() { set_frame_source(std::move(previous_)); }
  ScopedFrameSource(const ScopedFrameSource&) = delete;
  ScopedFrameSource& operator=(const ScopedFrameSource&) = delete;

 private:
  std::shared_ptr<FrameSource> previous_;
};

// Test source: returns a copy of one frame, or one error text, on every capture; counts calls.
class FixedFrameSource final : public FrameSource {
 public:
  explicit FixedFrameSource(BgraFrame frame) : frame_(std::move(frame)) {}
  static std::shared_ptr<FixedFrameSource> failing(std::string error) {
    auto s = std::make_shared<FixedFrameSource>(BgraFrame{});
    s->error_ = std::move(error);
    return s;
  }
  Result<BgraFrame> capture() override {
    ++calls_;
    if (!error_.empty()) return Err(error_);
    return frame_;
  }
  int calls() const { return calls_.load(); }

 private:
  BgraFrame frame_;
  std::string error_;
  std::atomic<int> calls_{0};
};

}  // namespace velq::screen
