// X11 frame source: the root window of the default screen, read through one persistent display
// connection and one MIT-SHM image (re-created only when the screen size changes), with XGetImage
// when shared memory is unavailable. Xlib's default handlers end the process on a protocol error
// or a lost connection, so this file installs handlers that record errors on its own display and
// pass every other display's errors to the handler that was there before.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/guarded.hpp"
#include "game/screen/capture.hpp"

namespace velq::screen {
namespace {

constexpr const char* kLost = "X11 connection lost";
constexpr const char* kDevicePoisoned = "capture device lock poisoned: an earlier capture failed inside";

struct XDevice {
  Display* dpy = nullptr;
  bool lost = false;
  bool use_shm = false;
  XImage* shm_image = nullptr;
  XShmSegmentInfo shm{};
};

std::once_flag g_open_once;
Guarded<XDevice> g_device;  // held for the whole capture
std::mutex g_init_error_mutex;
std::optional<std::string> g_init_error;  // permanent once set

// Error trapping for our display. Errors arrive synchronously inside our calls, which run under
// the device lock, so plain globals written by the handler are read back under the same lock.
std::atomic<Display*> g_our_display{nullptr};
std::atomic<bool> g_io_lost{false};
int g_error_code = 0;
XErrorHandler g_previous_error_handler = nullptr;
XIOErrorHandler g_previous_io_handler = nullptr;

int on_x_error(Display* d, XErrorEvent* e) {
  if (d == g_our_display.load()) {
    if (g_error_code == 0) g_error_code = e->error_code;
    return 0;
  }
  return g_previous_error_handler ? g_previous_error_handler(d, e) : 0;
}

int on_x_io_error(Display* d) {
  if (d == g_our_display.load()) {
    g_io_lost.store(true);
    return 0;
  }
  return g_previous_io_handler ? g_previous_io_handler(d) : 0;
}

// Called instead of exit() after an I/O error on our display; returning keeps the process alive.
void on_x_io_exit(Display*, void*) { g_io_lost.store(true); }

std::string x_error_text(Display* dpy, int code) {
  char buf[256] = {};
  XGetErrorText(dpy, code, buf, sizeof buf);
  return fmt::format("X error {} ({})", code, buf);
}

void open_display() {
  const char* name = std::getenv("DISPLAY");
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::lock_guard lk(g_init_error_mutex);
    g_init_error = fmt::format("XOpenDisplay failed: cannot open display \"{}\"", name ? name : "");
    return;
  }
  g_our_display.store(dpy);
  g_previous_error_handler = XSetErrorHandler(on_x_error);
  g_previous_io_handler = XSetIOErrorHandler(on_x_io_error);
  XSetIOErrorExitHandler(dpy, on_x_io_exit, nullptr);
  auto dev = g_device.lock();
  dev->dpy = dpy;
  dev->use_shm = XShmQueryExtension(dpy) == True;
}

void drop_shm_image(XDevice& d) {
  if (!d.shm_image) return;
  if (!d.lost) XShmDetach(d.dpy, &d.shm);
  XDestroyImage(d.shm_image);  // frees the XImage; data points into the segment and is not freed
  shmdt(d.shm.shmaddr);
  d.shm_image = nullptr;
  d.shm = {};
}

// Makes a shared-memory image of the given size; false when the server refuses (remote display,
// no permission), after which captures use XGetImage. The image keeps a pointer to d.shm.
bool make_shm_image(XDevice& d, Visual* visual, int depth, unsigned w, unsigned h) {
  d.shm = {};
  XImage* img = XShmCreateImage(d.dpy, visual, depth, ZPixmap, nullptr, &d.shm, w, h);
  if (!img) return false;
  d.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
  if (d.shm.shmid < 0) {
    XDestroyImage(img);
    d.shm = {};
    return false;
  }
  void* addr = shmat(d.shm.shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(d.shm.shmid, IPC_RMID, nullptr);
    XDestroyImage(img);
    d.shm = {};
    return false;
  }
  d.shm.shmaddr = img->data = static_cast<char*>(addr);
  d.shm.readOnly = False;
  g_error_code = 0;
  Bool ok = XShmAttach(d.dpy, &d.shm);
  XSync(d.dpy, False);
  // The segment goes away with its last detach, even if this process dies.
  shmctl(d.shm.shmid, IPC_RMID, nullptr);
  if (!ok || g_error_code != 0 || g_io_lost.load()) {
    g_error_code = 0;
    img->data = nullptr;
    XDestroyImage(img);
    shmdt(addr);
    d.shm = {};
    return false;
  }
  d.shm_image = img;
  return true;
}

int bits_per_pixel_for_depth(Display* dpy, int depth) {
  int n = 0, bpp = depth;
  if (XPixmapFormatValues* f = XListPixmapFormats(dpy, &n)) {
    for (int i = 0; i < n; ++i)
      if (f[i].depth == depth) bpp = f[i].bits_per_pixel;
    XFree(f);
  }
  return bpp;
}

bool visual_is_bgrx(const Visual* v) {
  return v && v->c_class == TrueColor && v->red_mask == 0xff0000 && v->green_mask == 0xff00 && v->blue_mask == 0xff;
}

// Copies rows of bytes_per_line into a tight BGRA frame with every alpha byte set to 0xFF
// (X leaves the pad byte of 24-bit visuals at 0).
BgraFrame copy_opaque(const FrameView& v) {
  const std::uint32_t w = v.width, h = v.height;
  BgraFrame f;
  f.width = w;
  f.height = h;
  f.data.resize(static_cast<size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* src = v.data + y * v.stride;
    std::uint8_t* dst = f.data.data() + static_cast<size_t>(y) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t p;
      std::memcpy(&p, src + x * 4, 4);
      p |= 0xff000000u;
      std::memcpy(dst + x * 4, &p, 4);
    }
  }
  return f;
}

// Reads the root window into the shared-memory image (or, without shared memory, into a new
// image left in *temp for the caller to destroy). The image stays valid until the next grab.
Result<const XImage*> grab(XDevice& d, XImage** temp) {
  *temp = nullptr;
  if (d.lost || g_io_lost.load()) {
    d.lost = true;
    return Err(kLost);
  }
  if (ScreenCount(d.dpy) < 1) return Err("No monitor found");
  Window root = DefaultRootWindow(d.dpy);
  XWindowAttributes attr{};
  g_error_code = 0;
  Status got = XGetWindowAttributes(d.dpy, root, &attr);
  if (g_io_lost.load()) {
    d.lost = true;
    return Err(kLost);
  }
  if (!got) return Errf("XGetWindowAttributes failed: {}", x_error_text(d.dpy, g_error_code));
  if (attr.width < 1 || attr.height < 1) return Errf("Invalid item size: {}x{}", attr.width, attr.height);
  const auto w = static_cast<unsigned>(attr.width), h = static_cast<unsigned>(attr.height);
  if (!visual_is_bgrx(attr.visual) || (attr.depth != 24 && attr.depth != 32))
    return Errf("unsupported X visual: depth {} bpp {}", attr.depth, bits_per_pixel_for_depth(d.dpy, attr.depth));

  if (d.use_shm) {
    if (d.shm_image &&
        (static_cast<unsigned>(d.shm_image->width) != w || static_cast<unsigned>(d.shm_image->height) != h))
      drop_shm_image(d);
    if (!d.shm_image && !make_shm_image(d, attr.visual, attr.depth, w, h)) d.use_shm = false;
  }
  if (d.use_shm && d.shm_image) {
    if (d.shm_image->bits_per_pixel != 32 || d.shm_image->byte_order != LSBFirst)
      return Errf("unsupported X visual: depth {} bpp {}", attr.depth, d.shm_image->bits_per_pixel);
    g_error_code = 0;
    Bool ok = XShmGetImage(d.dpy, root, d.shm_image, 0, 0, AllPlanes);
    if (g_io_lost.load()) {
      d.lost = true;
      return Err(kLost);
    }
    if (ok && g_error_code == 0) return d.shm_image;
    // The server refused the shared-memory read: use XGetImage from now on.
    g_error_code = 0;
    drop_shm_image(d);
    d.use_shm = false;
  }

  g_error_code = 0;
  XImage* img = XGetImage(d.dpy, root, 0, 0, w, h, AllPlanes, ZPixmap);
  if (g_io_lost.load()) {
    if (img) XDestroyImage(img);
    d.lost = true;
    return Err(kLost);
  }
  if (!img) return Errf("XGetImage failed: {}", x_error_text(d.dpy, g_error_code));
  if (img->bits_per_pixel != 32 || img->byte_order != LSBFirst) {
    const int bpp = img->bits_per_pixel;
    XDestroyImage(img);
    return Errf("unsupported X visual: depth {} bpp {}", attr.depth, bpp);
  }
  *temp = img;
  return img;
}

// Destroys an XGetImage result when the capture ends, on every path.
struct TempImage {
  XImage* img = nullptr;
  ~TempImage() {
    if (img) XDestroyImage(img);
  }
};

class X11FrameSource final : public FrameSource {
 public:
  Result<BgraFrame> capture() override {
    BgraFrame out;
    TRY(read([&](const FrameView& v) { out = copy_opaque(v); }));
    return out;
  }

  Result<void> read(const std::function<void(const FrameView&)>& use) override {
    std::call_once(g_open_once, open_display);
    {
      std::lock_guard lk(g_init_error_mutex);
      if (g_init_error) return Err(*g_init_error);
    }
    auto dev = g_device.lock();
    if (dev.poisoned()) return Err(kDevicePoisoned);
    if (!dev->dpy) return Err("X display not initialized");
    TempImage temp;
    const XImage* img = TRY(grab(*dev, &temp.img));
    use(FrameView{reinterpret_cast<const std::uint8_t*>(img->data), static_cast<std::uint32_t>(img->width),
                  static_cast<std::uint32_t>(img->height), static_cast<std::size_t>(img->bytes_per_line)});
    return {};
  }
};

std::mutex g_source_mutex;
std::shared_ptr<FrameSource> g_source_override;

}  // namespace

FrameSource& x11_frame_source() {
  static X11FrameSource source;
  return source;
}

bool x11_shared_memory_active() {
  auto dev = g_device.lock();
  return dev->use_shm && dev->shm_image != nullptr;
}

std::shared_ptr<FrameSource> set_frame_source(std::shared_ptr<FrameSource> source) {
  std::lock_guard lk(g_source_mutex);
  return std::exchange(g_source_override, std::move(source));
}

Result<void> read_frame(const std::function<void(const FrameView&)>& use) {
  std::shared_ptr<FrameSource> src;
  {
    std::lock_guard lk(g_source_mutex);
    src = g_source_override;
  }
  return src ? src->read(use) : x11_frame_source().read(use);
}

Result<BgraFrame> capture_frame() {
  std::shared_ptr<FrameSource> src;
  {
    std::lock_guard lk(g_source_mutex);
    src = g_source_override;
  }
  return src ? src->capture() : x11_frame_source().capture();
}

}  // namespace velq::screen
