/*
 * Checks requests to a window before the backend's do_ methods carry them out. Each operation
 * first makes sure the window is not gone, then applies its own test: the maximizable flag, the
 * rule for top-level addresses, or JSON validity. A failed test returns an error and the do_
 * method is not called.
 */
#include "shell/ipc.hpp"
#include "shell/shell.hpp"

namespace velq::shell {

namespace {

Result<void> alive(const Window& w, bool gone) {
  if (gone) return Errf("window `{}` is gone", w.label());
  return {};
}

}  // namespace

Result<void> Window::maximize() {
  TRY(alive(*this, gone()));
  if (!maximizable_) return Errf("window `{}` cannot be maximized", label_);
  return do_maximize();
}

Result<void> Window::navigate(std::string url) {
  TRY(alive(*this, gone()));
  // A path such as "/a" gets the page origin in front, so the rule judges a full address.
  std::string target = url.starts_with("/") ? fmt::format("{}{}", kPageOrigin, url) : url;
  if (!top_level_allowed(target)) return Errf("navigation refused: {}", target);
  return do_navigate(url, target);
}

Result<void> Window::emit(std::string_view event, std::string payload_json) {
  TRY(alive(*this, gone()));
  TRY(check_event_payload(event, payload_json));
  return do_emit(event, std::move(payload_json));
}

Result<void> Window::deliver_channel(std::uint64_t channel, std::string message_json) {
  TRY(alive(*this, gone()));
  if (!Json::accept(message_json)) return Err("channel message is not JSON");
  return do_deliver_channel(channel, std::move(message_json));
}

Result<void> check_event_payload(std::string_view event, std::string_view payload_json) {
  if (!Json::accept(payload_json)) return Errf("event payload for {} is not JSON", event);
  return {};
}

}  // namespace velq::shell
