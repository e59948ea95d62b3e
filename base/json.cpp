/*
 * Adapts nlohmann::json's writer and reader for both object orders: bad UTF-8 is replaced on
 * output, and parse failures come back as a Result. It also words a value's type for error
 * messages.
 */
#include "base/json.hpp"

namespace velq::json {

// Indent -1 selects single-line output. The handler must be named because the library's default
// one throws on invalid UTF-8.
std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string dump(const OJson& v) { return v.dump(-1, ' ', false, OJson::error_handler_t::replace); }
std::string dump_pretty(const OJson& v, int indent) {
  return v.dump(indent, ' ', false, OJson::error_handler_t::replace);
}

template <class J>
static Result<J> parse_as(std::string_view text) {
  // With exceptions off, a syntax error yields a discarded value, so only bad input pays for a
  // second pass.
  J v = J::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) {
    // Re-run with exceptions only to obtain the reader's message.
    try {
      J probe = J::parse(text.begin(), text.end());
      (void)probe;
    } catch (const std::exception& e) {
      return Err(e.what());
    }
    return Err("invalid JSON");
  }
  return v;
}

Result<Json> parse(std::string_view text) { return parse_as<Json>(text); }
Result<OJson> parse_ordered(std::string_view text) { return parse_as<OJson>(text); }

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // Going through dump quotes and escapes the text, and keeps bad UTF-8 from throwing while an
    // error is being worded.
    case Json::value_t::string: return "string " + dump(v);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace velq::json
