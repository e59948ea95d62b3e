// Pieces the benchmark programs share: a process and its descendants, their memory, and the
// spread of per-round ratios.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace velq::bench {

inline std::string read_proc(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

/** `root` and every descendant, parents first. */
inline std::vector<pid_t> process_tree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> procs;  // pid, ppid
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::string stat = read_proc(std::string("/proc/") + e->d_name + "/stat");
      auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      procs.emplace_back(pid, ppid);
    }
    closedir(d);
  }
  std::vector<pid_t> tree = {root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (auto [pid, ppid] : procs)
      if (ppid == tree[i]) tree.push_back(pid);
  return tree;
}

/** Resident (VmRSS) or proportional (Pss) kB of `root` and every descendant. */
inline long tree_kb(pid_t root, bool pss) {
  long total = 0;
  const char* key = pss ? "Pss:" : "VmRSS:";
  for (pid_t p : process_tree(root)) {
    std::istringstream in(read_proc("/proc/" + std::to_string(p) + (pss ? "/smaps_rollup" : "/status")));
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with(key)) total += std::atol(line.c_str() + std::strlen(key));
  }
  return total;
}

/** The middle value (the upper one of an even count); 0 without values. */
template <class T>
T median(std::vector<T> v) {
  if (v.empty()) return T{};
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/**
 * "min-median-max" of ours[i] / reference[i] over the rounds: each round ran both back to back,
 * so the spread tells noise from a cost. "-" without a round.
 */
inline std::string ratio_spread(const std::vector<double>& ours, const std::vector<double>& reference) {
  std::vector<double> r;
  for (std::size_t i = 0; i < ours.size() && i < reference.size(); ++i)
    if (reference[i] > 0) r.push_back(ours[i] / reference[i]);
  if (r.empty()) return "-";
  std::sort(r.begin(), r.end());
  char out[64];
  std::snprintf(out, sizeof out, "%.2f-%.2f-%.2f", r.front(), median(r), r.back());
  return out;
}

}  // namespace velq::bench
