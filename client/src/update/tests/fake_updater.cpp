// Stand-in updater for the hand-off tests: writes its arguments and the descriptors it inherited to
// "<work dir>/fake_updater.record" (the work directory is its fifth argument), then ends.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 6) return 1;
  std::string out;
  for (int i = 1; i < argc; ++i) out += std::string("arg=") + argv[i] + '\n';
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      if (std::atoi(e->d_name) == own) continue;
      out += std::string("fd=") + e->d_name + '\n';
    }
    closedir(d);
  }
  const std::string path = std::string(argv[5]) + "/fake_updater.record";
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return 2;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  return std::rename(tmp.c_str(), path.c_str()) == 0 ? 0 : 3;
}
