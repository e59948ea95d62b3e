// The page-settings record (shell/page_settings.hpp) as a WebKit user script: added to each
// window's content manager ahead of the bridge, it runs at document start in the top frame of
// our pages only. An empty record adds nothing.
//
//   PageSettingsScript s(builder.page_settings);
//   s.add_to(ucm);
#pragma once

#include "shell/page_settings.hpp"

typedef struct _WebKitUserScript WebKitUserScript;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace velq::shell::gtk {

class PageSettingsScript {
 public:
  explicit PageSettingsScript(const PageSettings& settings);
  ~PageSettingsScript();
  PageSettingsScript(const PageSettingsScript&) = delete;
  PageSettingsScript& operator=(const PageSettingsScript&) = delete;

  void add_to(WebKitUserContentManager* ucm) const;

 private:
  WebKitUserScript* script_ = nullptr;
};

}  // namespace velq::shell::gtk
