// libFuzzer target for the URL parser and the update address rules built on it.
// Properties: no crash; a parsed special URL re-parses from its href to the same href.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto u = velq::net::parse_url(in);
  if (!u || !u->special()) return 0;
  const std::string href = u->href();
  auto again = velq::net::parse_url(href);
  if (!again || again->href() != href) std::abort();
  return 0;
}
