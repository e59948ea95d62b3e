/*
 * Builds one user script from the settings at construction and gives that same script to each
 * content manager passed to add_to.
 */
#include "shell/gtk/page_settings_script.hpp"

#include <webkit2/webkit2.h>

namespace velq::shell::gtk {

PageSettingsScript::PageSettingsScript(const PageSettings& settings) {
  const std::string js = page_settings_script(settings);
  // script_ stays null then, which add_to and the destructor both test.
  if (js.empty()) return;
  const char* allow[] = {"velq://localhost/*", nullptr};
  script_ = webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
}

PageSettingsScript::~PageSettingsScript() {
  if (script_) webkit_user_script_unref(script_);
}

void PageSettingsScript::add_to(WebKitUserContentManager* ucm) const {
  if (script_) webkit_user_content_manager_add_script(ucm, script_);
}

}  // namespace velq::shell::gtk
