// JSON helpers over nlohmann::json.
//   Json  : objects keep keys in ascending byte order (maps built at run time, snapshots).
//   OJson : objects keep insertion order (records, whose fields go out in declaration order).
// dump() never throws: invalid UTF-8 in strings is replaced with U+FFFD. parse() returns a Result.
//
//   OJson rec = {{"running", true}, {"port", 31337}};
//   std::string text = velq::json::dump(rec);          // {"running":true,"port":31337}
//   Json v = TRY(velq::json::parse(body));
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace velq {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

namespace json {

// Compact text with invalid UTF-8 replaced; never throws.
std::string dump(const Json& v);
std::string dump(const OJson& v);
// Indented text (for files a person reads).
std::string dump_pretty(const OJson& v, int indent = 2);

// Parses JSON text; the error is the reader's description.
Result<Json> parse(std::string_view text);
Result<OJson> parse_ordered(std::string_view text);

// Short description of a JSON value's type for error texts: "a string", "null", "an integer", ...
std::string describe(const Json& v);

}  // namespace json
}  // namespace velq
