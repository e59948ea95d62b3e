// WebDriver automation for test builds: the web context accepts an automation session, names
// itself after the program (the session's browserName must match it), and answers the driver's
// request for a browsing context with the first window's view. Views are then built as
// controlled by automation, with WebKit's mock microphone and camera, and write their console
// messages to standard output.
//
// Only built where VELQ_AUTOMATION is defined (test builds); a shipped build has none of it.
#pragma once

#include <functional>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace velq::shell::gtk {

// Whether this build can allow automation at all.
bool automation_supported();

// Lets a driver start sessions on `context`; `first_view` names the view a new browsing
// context maps to (null: none yet).
void allow_automation(WebKitWebContext* context, std::function<WebKitWebView*()> first_view);

// The settings a view under automation gets: mock capture devices, console on standard output.
void prepare_automated_view(WebKitWebView* view);

}  // namespace velq::shell::gtk
