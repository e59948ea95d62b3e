// Writes the pages' typed command wrappers (TypeScript) for the command table, or with --events the
// pages' back-end event map, to stdout or to the file given as the last argument.
#include <cstdio>
#include <fstream>
#include <string_view>

#include "app_hub.hpp"
#include "bridge/dispatcher.hpp"

int main(int argc, char** argv) {
  int next = 1;
  const bool events = argc > next && std::string_view(argv[next]) == "--events";
  if (events) ++next;
  std::string text =
      events ? velq::app_events_typescript() : velq::bridge::generate_typescript(velq::bridge::command_table());
  if (argc <= next) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::ofstream out(argv[next], std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 1;
}
