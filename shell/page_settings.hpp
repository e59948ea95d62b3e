// Page settings: a small record the shell hands to the application's own pages before any page
// script runs, as the frozen global `window.__VELQ_PAGE_SETTINGS__` (top frame of our origin only).
// Use it for values known only at start-up that a page needs at once (an address chosen on the
// command line); the pages decide themselves whether they read it.
//
//   builder.page_settings = {{"apiOrigin", "http://127.0.0.1:5123"}};
//   std::string js = page_settings_script(builder.page_settings);  // what a backend injects
#pragma once

#include <string>

#include "base/json.hpp"

namespace velq::shell {

// Keys in ascending order; values are strings, numbers or booleans.
using PageSettings = Json;

inline constexpr const char* kPageSettingsGlobal = "__VELQ_PAGE_SETTINGS__";

// The document-start script that defines the global: a frozen object, not writable, not
// configurable; it does nothing outside the top frame of velq://localhost. An empty or non-object
// record gives an empty string (no script).
std::string page_settings_script(const PageSettings& settings);

}  // namespace velq::shell
