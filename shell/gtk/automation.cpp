/*
 * Lets a WebDriver session drive the app's webviews when VELQ_AUTOMATION is defined; otherwise the
 * same functions are empty stubs, so callers need no conditional code. Allowing automation on a
 * context connects a handler for new sessions, which names the application to the driver and then
 * answers its request for a view through first_view.
 */
#include "shell/gtk/automation.hpp"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>

namespace velq::shell::gtk {

#ifdef VELQ_AUTOMATION

namespace {

struct AutomationState {
  std::function<WebKitWebView*()> first_view;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer p) {
  auto* st = static_cast<AutomationState*>(p);
  // Calling an empty std::function would throw, so it is tested first.
  WebKitWebView* view = st->first_view ? st->first_view() : nullptr;
  if (!view) std::fprintf(stderr, "[automation] no window to hand to the driver\n");
  return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer p) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_get_prgname());
  webkit_application_info_set_version(info, WEBKIT_MAJOR_VERSION, WEBKIT_MINOR_VERSION, WEBKIT_MICRO_VERSION);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session borrows the state; only the context's handler frees it.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), p);
}

}  // namespace

bool automation_supported() { return true; }

void allow_automation(WebKitWebContext* context, std::function<WebKitWebView*()> first_view) {
  // The driver matches browserName against the program's name.
  if (!g_get_prgname()) g_set_prgname(program_invocation_short_name);
  webkit_web_context_set_automation_allowed(context, TRUE);
  auto* st = new AutomationState{std::move(first_view)};  // lives as long as the context
  // The last callback deletes the state when the handler is disconnected, at the latest with the
  // context.
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started), st,
      [](gpointer p, GClosure*) { delete static_cast<AutomationState*>(p); }, GConnectFlags{});
}

void prepare_automated_view(WebKitWebView* view) {
  WebKitSettings* s = webkit_web_view_get_settings(view);
  // Pages get simulated capture devices, so no real camera or microphone is needed.
  webkit_settings_set_enable_mock_capture_devices(s, TRUE);
  // Console messages go to standard output, where the tests look for errors.
  webkit_settings_set_enable_write_console_messages_to_stdout(s, TRUE);
}

#else

bool automation_supported() { return false; }
void allow_automation(WebKitWebContext*, std::function<WebKitWebView*()>) {}
void prepare_automated_view(WebKitWebView*) {}

#endif

}  // namespace velq::shell::gtk
