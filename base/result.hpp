// Result<T>: a value or one error text. Failures cross module boundaries as values, never as exceptions.
//
//   Result<int> parse_port(std::string_view s);
//   Result<void> open_all() {
//     int port = TRY(parse_port("8080"));      // returns the error to our caller on failure
//     if (port == 0) return Err("端口无效");
//     return {};
//   }
#pragma once

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace velq {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> Err(std::string text) { return std::unexpected<std::string>(std::move(text)); }

template <class... A>
std::unexpected<std::string> Errf(fmt::format_string<A...> f, A&&... a) {
  return std::unexpected<std::string>(fmt::format(f, std::forward<A>(a)...));
}

}  // namespace velq

// Unwraps a Result or returns its error from the enclosing function (which must return a Result).
#define TRY(...)                                                                           \
  ({                                                                                       \
    auto&& velq_try_r_ = (__VA_ARGS__);                                                    \
    if (!velq_try_r_) return std::unexpected<std::string>(std::move(velq_try_r_).error()); \
    *std::move(velq_try_r_);                                                               \
  })
