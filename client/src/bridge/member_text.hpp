// Cuts one member's text out of a JSON object's text without building the object, so a decoder
// that runs on that text sees what a parse folds (a key given twice). Used by the command bridge for
// record arguments.
//
//   auto params = TRY(member_text(R"({"params":{"port":1,"port":2}})", "params"));  // {"port":1,"port":2}
#pragma once

#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace velq::bridge {

// The text of member `key` of the JSON object `text` (the last one when the key repeats), nullopt
// when there is none or `text` is not an object, an error when the text is not well formed.
Result<std::optional<std::string_view>> member_text(std::string_view text, std::string_view key);

}  // namespace velq::bridge
