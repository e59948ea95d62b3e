/*
 * Turns installer progress messages into a percentage and carries one installation from waiting
 * for the main program to its final stage. install_package registers msi_progress_handler with the
 * ProgressState as context; a progress text is then converted to UTF-8, split into fields and
 * applied to the state's counters under its mutex. The percentage is published after the mutex is
 * released. The handler is registered before the product is installed, and the previous one is put
 * back afterwards.
 */
#include "installer.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

#include "base/unicode.hpp"

namespace velq::updater {

namespace {

// An unsigned decimal with an optional "+"; nothing when anything else is there or it overflows.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = std::uint64_t(c - '0');
    // Tests v * 10 + d before computing it, so the sum cannot wrap: with v = 1844674407370955161 a
    // last digit 5 still fits and 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<std::string> utf16_to_utf8(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; *p; ++p) {
    char32_t c = *p;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // Reading p[1] stays inside the text: at worst it is the terminator, which fails the range
      // test and rejects the whole message.
      const char32_t lo = p[1];
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      ++p;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    unicode::append_utf8(out, c);
  }
  return out;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

std::array<std::optional<std::uint64_t>, 5> parse_progress_fields(std::string_view text) {
  std::array<std::optional<std::uint64_t>, 5> fields;
  int pending = -1;  // a key whose value is the next token
  auto take_token = [&](std::string_view tok) {
    const std::size_t colon = tok.find(':');
    if (colon == std::string_view::npos) {
      if (pending >= 0)
        if (auto v = parse_u64(tok)) fields[std::size_t(pending)] = *v;
      // A bare token uses up the waiting key even when unreadable: in "1: x 7" the x clears it, so
      // the 7 is not taken as field 1.
      pending = -1;
      return;
    }
    pending = -1;
    const auto key = parse_u64(tok.substr(0, colon));
    if (!key || *key > 4) return;
    if (colon + 1 == tok.size()) {
      pending = int(*key);
      return;
    }
    if (auto v = parse_u64(tok.substr(colon + 1))) fields[*key] = *v;
  };
  std::size_t i = 0, start = 0;
  bool in_token = false;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t c = unicode::decode_at(text, i);
    if (unicode::is_white_space(c)) {
      if (in_token) take_token(text.substr(start, at - start));
      in_token = false;
    } else if (!in_token) {
      in_token = true;
      start = at;
    }
  }
  if (in_token) take_token(text.substr(start));
  return fields;
}

int msi_progress_handler(void* context, std::uint32_t message_type, const char16_t* message) {
  auto* state = static_cast<ProgressState*>(context);
  if (!state) return 0;
  if ((message_type & 0xFF000000u) != INSTALLMESSAGE_PROGRESS || !message) return 0;
  const auto text = utf16_to_utf8(message);
  if (!text) return 0;
  const auto f = parse_progress_fields(*text);
  if (!f[1] || !f[2]) return 0;
  const std::uint32_t subtype = std::uint32_t(*f[1] & 0xFFFFFFFFu);
  const std::uint64_t ticks = *f[2];
  std::optional<std::uint8_t> percent;
  {
    std::lock_guard lock(state->mutex);
    bool changed = false;
    // Subtype 0 starts a new count, 2 adds finished work and 3 enlarges the total. Until the first
    // reset the other two are ignored.
    if (subtype == 0) {
      state->enabled = true;
      state->done = 0;
      state->total = ticks;
      changed = true;
    } else if (subtype == 2 && state->enabled) {
      state->done = saturating_add(state->done, ticks);
      changed = true;
    } else if (subtype == 3 && state->enabled) {
      state->total = saturating_add(state->total, ticks);
      changed = true;
    }
    if (changed && state->total != 0) {
      // Multiplying by 100 could overflow 64 bits. With 500 of 2000 done, q is 25, 25 / 4 gives 6
      // and the percentage is 81; a done count beyond the total stops at 100.
      const unsigned __int128 q = static_cast<unsigned __int128>(state->done) * 100 / state->total;
      percent = std::uint8_t(75 + std::min<unsigned __int128>(q, 100) / 4);
    }
  }
  if (percent) {
    state->set_percent(*percent);
    post_repaint();
  }
  return 0;
}

void wait_for_process(std::uint32_t pid) {
  if (pid == 0 || pid > std::uint32_t(INT_MAX)) return;
  const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
  if (fd < 0) return;
  pollfd p{fd, POLLIN, 0};
  // A pidfd becomes readable when its process ends; a wait interrupted by a signal is resumed.
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

ResultCode install_package(std::uint32_t pid, const std::filesystem::path& installer, ProgressState& state, MsiApi& msi,
                           std::chrono::milliseconds pause) {
  wait_for_process(pid);
  std::this_thread::sleep_for(pause);
  state.set_stage(UpdateStage::Installing);
  post_repaint();
  msi.set_internal_ui(INSTALLUILEVEL_NONE);
  const InstallUiHandler previous = msi.set_external_ui(&msi_progress_handler, kInstallMessageMask, &state);
  const ResultCode result = msi.install_product(installer, kInstallCommandLine);
  // Detaches the handler from `state`, which belongs to the caller and may not outlive this call.
  msi.set_external_ui(previous, 0, nullptr);
  if (install_succeeded(result)) {
    state.set_percent(100);
    post_repaint();
    state.set_stage(UpdateStage::Completed);
    post_repaint();
  } else {
    state.set_stage(UpdateStage::Failed);
    post_repaint();
  }
  return result;
}

}  // namespace velq::updater
