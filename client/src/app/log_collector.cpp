/*
 * Keeps recent log lines in memory and renders them as text on request. One mutex guards the
 * entries for writers and readers alike, and the process-wide store is published through an atomic
 * pointer, so page commands and the bridge thread can look it up without a lock.
 */
#include "app/log_collector.hpp"

#include <atomic>
#include <chrono>
#include <memory>

#include <fmt/format.h>

namespace velq::app {

namespace {
std::uint64_t now_ms() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  // A clock set before 1970 gives a negative count, which would wrap to a huge unsigned value.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::once_flag g_once;
std::atomic<LogStore*> g_store{nullptr};
}  // namespace

void LogStore::push(std::string source, std::string level, std::string message) {
  push_at(now_ms(), std::move(source), std::move(level), std::move(message));
}

// Appending and trimming share one lock, so readers never see more than max_ entries.
void LogStore::push_at(std::uint64_t ts, std::string source, std::string level, std::string message) {
  std::lock_guard lk(mu_);
  entries_.push_back({std::move(source), std::move(level), ts, std::move(message)});
  while (entries_.size() > max_) entries_.pop_front();
}

std::string LogStore::format() const {
  std::lock_guard lk(mu_);
  std::string out;
  out.reserve(entries_.size() * 128);
  // A timestamp of 61007 prints as "61.007"; the padding keeps the milliseconds three digits wide.
  for (const auto& e : entries_)
    fmt::format_to(std::back_inserter(out), "[{}.{:03}] [{}] {} {}\n", e.timestamp / 1000, e.timestamp % 1000, e.source,
                   e.level, e.message);
  return out;
}

std::vector<LogEntry> LogStore::entries() const {
  std::lock_guard lk(mu_);
  return {entries_.begin(), entries_.end()};
}

LogStore* log_store() { return g_store.load(std::memory_order_acquire); }

LogStore& create_log_store() {
  // The store is never deleted, so a pointer from log_store stays valid; the release store pairs
  // with the acquire load there.
  std::call_once(g_once, [] { g_store.store(new LogStore(kMaxLogEntries), std::memory_order_release); });
  return *log_store();
}

std::string map_log_level(std::string_view level) {
  if (level == "warn") return "WARN";
  if (level == "error") return "ERROR";
  return "INFO";
}

void log_to_collector(const std::string& level, const std::string& message) {
  if (auto* s = log_store()) s->push(kWebSource, map_log_level(level), message);
}

std::string upload_logs() {
  auto* s = log_store();
  return s ? s->format() : std::string();
}

}  // namespace velq::app
