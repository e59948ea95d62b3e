// Log collector: the recent console lines of the pages (and the event bridge's lag notices) in one
// process-wide store of at most 2000 entries, oldest dropped, uploaded as text on request.
// The store exists only once the setup hook created it; before that pushes are dropped.
//
//   create_log_store();                         // setup hook, once
//   if (auto* s = log_store()) s->push(kBackendSource, "INFO", "[event-bridge] Lagged by 3 events");
//   std::string text = upload_logs();           // "[1700000000.005] [Web] WARN text\n..."
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velq::app {

inline constexpr const char* kWebSource = "Web";
inline constexpr const char* kBackendSource = "Backend";
inline constexpr std::size_t kMaxLogEntries = 2000;

struct LogEntry {
  std::string source;
  std::string level;
  std::uint64_t timestamp = 0;  // ms since the Unix epoch; 0 before it
  std::string message;
  bool operator==(const LogEntry&) const = default;
};

class LogStore {
 public:
  explicit LogStore(std::size_t max_entries = kMaxLogEntries) : max_(max_entries) {}
  // Appends one entry stamped now (the clock is read before the lock).
  void push(std::string source, std::string level, std::string message);
  void push_at(std::uint64_t timestamp_ms, std::string source, std::string level, std::string message);
  // Every entry as "[{secs}.{ms:03}] [{source}] {level} {message}\n", oldest first.
  std::string format() const;
  std::vector<LogEntry> entries() const;
  std::size_t max_entries() const { return max_; }

 private:
  std::size_t max_;
  mutable std::mutex mu_;
  std::deque<LogEntry> entries_;
};

// The process-wide store, or null before create_log_store().
LogStore* log_store();
// Creates the store unless it exists; returns it.
LogStore& create_log_store();

// "warn" -> "WARN", "error" -> "ERROR", anything else -> "INFO" (exact, case-sensitive).
std::string map_log_level(std::string_view level);

// Command `log_to_collector`: one entry from a page (dropped while no store exists).
void log_to_collector(const std::string& level, const std::string& message);
// Command `upload_logs`: the formatted store, or the empty text while no store exists.
std::string upload_logs();

}  // namespace velq::app
