// Keeps WebKit's remote inspector closed. WebKit serves it to any local process, without
// authentication, when WEBKIT_INSPECTOR_SERVER or WEBKIT_INSPECTOR_HTTP_SERVER is set as the
// first web context starts. The shell unsets them before that, except the one a WebDriver
// session reaches its browser by, and only while a test build runs under automation (release
// builds compile automation out). The windows' developer extras stay off as well.
//
//   int main() { velq::shell::gtk::close_inspector(automation); ... }   // before any thread
#pragma once

#include <vector>

namespace velq::shell::gtk {

// The variables to unset: both, or under automation all but WEBKIT_INSPECTOR_SERVER.
std::vector<const char*> inspector_variables(bool automation);

// Unsets them in this process (its web processes inherit the environment).
void close_inspector(bool automation);

}  // namespace velq::shell::gtk
