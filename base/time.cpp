/*
 * Reads the wall clock as whole milliseconds or seconds since the epoch, formats local time, and
 * supplies a monotonic millisecond clock as a callable.
 */
#include "base/time.hpp"

namespace velq::time {

std::int64_t unix_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
std::int64_t unix_secs() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}
std::string format_local(std::time_t t, const char* pattern) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[128];
  // A result that does not fit in 128 bytes with its terminator makes strftime return 0, which
  // gives an empty string.
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}
std::string format_local_now(const char* pattern) { return format_local(std::time(nullptr), pattern); }

MonoClock steady_clock_ms() {
  return [] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  };
}

}  // namespace velq::time
