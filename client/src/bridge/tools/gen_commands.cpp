// Writes the pages' typed command wrappers (TypeScript) for the command table to stdout, or to
// the file given as the only argument.
#include <cstdio>
#include <fstream>

#include "bridge/dispatcher.hpp"

int main(int argc, char** argv) {
  std::string text = velq::bridge::generate_typescript(velq::bridge::command_table());
  if (argc < 2) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 1;
}
