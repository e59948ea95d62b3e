// Time helpers: Unix time now, local-time formatting, and an injectable clock for tests.
//
//   auto ms = velq::time::unix_ms();
//   std::string stamp = velq::time::format_local(std::time(nullptr), "%Y-%m-%d %H:%M:%S");
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace velq::time {

std::int64_t unix_ms();
std::int64_t unix_secs();
// strftime of a Unix time in the local time zone.
std::string format_local(std::time_t t, const char* pattern);
std::string format_local_now(const char* pattern);

// A steady clock that tests can replace: returns milliseconds on a monotonic scale.
using MonoClock = std::function<std::int64_t()>;
MonoClock steady_clock_ms();

}  // namespace velq::time
