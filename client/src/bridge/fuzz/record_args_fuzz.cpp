// libFuzzer target: a page's argument text as the dispatcher cuts record members out of it. The
// bytes serve as the body text beside their own parse, and each member found must be well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.hpp"
#include "bridge/member_text.hpp"

using namespace velq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view key : {"params", "request", "k"}) {
    auto member = bridge::member_text(text, key);
    // Text that parses as JSON always yields a member that parses too.
    if (json::parse(text) && (!member || (*member && !json::parse(**member)))) std::abort();
  }
  return 0;
}
