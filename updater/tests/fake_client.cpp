// Stand-in main program: appends one line per start to "<its folder>/started.log": the argument count
// followed by each argument. With the file "<its folder>/payload.txt" present it appends that too.
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = '\0';
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));
  std::string line = "argc=" + std::to_string(argc - 1);
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  line += '\n';
  FILE* f = std::fopen((dir + "/started.log").c_str(), "a");
  if (!f) return 3;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
  return 0;
}
