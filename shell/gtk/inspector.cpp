/*
 * Clears each variable that inspector_variables names from the environment; clearing one that is
 * not set changes nothing, so calls may repeat.
 */
#include "shell/gtk/inspector.hpp"

#include <cstdlib>

namespace velq::shell::gtk {

std::vector<const char*> inspector_variables(bool automation) {
  if (automation) return {"WEBKIT_INSPECTOR_HTTP_SERVER"};
  return {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"};
}

void close_inspector(bool automation) {
  for (const char* name : inspector_variables(automation)) unsetenv(name);
}

}  // namespace velq::shell::gtk
