// The process-list layer of running-game detection: the executable names of every running
// process. ProcProcessList reads Linux /proc; tests inject a FixedProcessList.
//
//   ProcProcessList procs;
//   for (const std::string& name : procs.executable_names()) ...   // "cs2", "VALORANT.exe", ...
#pragma once

#include <string>
#include <vector>

namespace velq::game {

class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // File names (no directory) of the executables of the running processes, possibly with
  // duplicates; empty when the list cannot be read.
  virtual std::vector<std::string> executable_names() const = 0;
};

// Walks /proc (or another procfs root). For each process it yields the basename of argv[0],
// split at '/' and '\' (a compatibility layer puts the Windows path there), and the basename of
// the /proc/PID/exe link; `comm` (cut to 15 characters by the kernel) only when both are missing.
class ProcProcessList final : public ProcessList {
 public:
  explicit ProcProcessList(std::string root = "/proc") : root_(std::move(root)) {}
  std::vector<std::string> executable_names() const override;

 private:
  std::string root_;
};

class FixedProcessList final : public ProcessList {
 public:
  explicit FixedProcessList(std::vector<std::string> names) : names_(std::move(names)) {}
  std::vector<std::string> executable_names() const override { return names_; }

 private:
  std::vector<std::string> names_;
};

}  // namespace velq::game
