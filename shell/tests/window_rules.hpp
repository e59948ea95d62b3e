// Test helper: what every backend's window refuses, as one table that the fake's unit test and the
// GTK backend's e2e scenario both run on a live window built with `maximizable = false`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace velq::shell::test_support {

struct WindowRefusal {
  const char* what;
  std::function<Result<void>(Window&)> act;
  std::string error;
};

inline std::vector<WindowRefusal> window_refusals(const std::string& label) {
  return {
      {"maximize", [](Window& w) { return w.maximize(); }, "window `" + label + "` cannot be maximized"},
      {"navigate away", [](Window& w) { return w.navigate("https://example.com/"); },
       "navigation refused: https://example.com/"},
      {"navigate look-alike", [](Window& w) { return w.navigate("velq://localhost.example/"); },
       "navigation refused: velq://localhost.example/"},
      {"navigate file", [](Window& w) { return w.navigate("file:///etc/passwd"); },
       "navigation refused: file:///etc/passwd"},
      {"emit text", [](Window& w) { return w.emit("e", "not json"); }, "event payload for e is not JSON"},
      {"channel text", [](Window& w) { return w.deliver_channel(7, "{"); }, "channel message is not JSON"},
  };
}

}  // namespace velq::shell::test_support
