/*
 * Turns the body of one page call into typed Values, one per ArgSpec and in spec order.
 * decode_args walks the specs; decode_arg finds the key, settles absent optionals and cuts record
 * text from the raw body; convert reads the remaining values by kind. The position of a Value is
 * its only link to its key, so the order must survive until the handler's struct is filled.
 */
#include "bridge/command.hpp"

namespace velq::bridge {

namespace {

// A value in the record reader's terms, so a command argument and a record field read alike.
template <class T>
Result<Value> plain(const Json& v) {
  auto r = record::read_json<T>(v);
  if (!r) return std::unexpected(std::move(r).error());
  return Value(std::move(*r));
}

Result<Value> convert(const Json& v, const ArgSpec& s) {
  switch (s.kind) {
    case Kind::Text: return plain<std::string>(v);
    // The optional is built explicitly so that the Value holds optional<string>, not string:
    // fill_one later asks for the member's exact type with std::get.
    case Kind::OptText: return Value(std::optional<std::string>(TRY(record::read_text(v))));
    case Kind::Bool: return plain<bool>(v);
    case Kind::OptBool: return Value(std::optional<bool>(TRY(record::read_bool(v))));
    case Kind::U16: return plain<std::uint16_t>(v);
    case Kind::OptU32: return Value(std::optional<std::uint32_t>(TRY(record::read_json<std::uint32_t>(v))));
    case Kind::U64: return plain<std::uint64_t>(v);
    case Kind::I64: return plain<std::int64_t>(v);
    case Kind::Number: return plain<double>(v);
    case Kind::Record: return Value(RecordText{json::dump(v)});
    case Kind::Word: {
      const std::vector<std::string_view> words(s.words.begin(), s.words.end());
      return Value(TRY(record::read_word(v, words)));
    }
  }
  return Err("unknown argument kind");
}

// Must agree with the branches in decode_arg, where an optional kind that is neither OptText nor
// OptBool yields an empty optional<uint32_t>.
bool optional_kind(Kind k) { return k == Kind::OptText || k == Kind::OptBool || k == Kind::OptU32; }

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, inner);
}

Result<Value> decode_arg(std::string_view command, const std::variant<Json, shell::Bytes>& body, const ArgSpec& spec,
                         std::string_view body_text) {
  auto fail = [&](std::string_view inner) { return std::unexpected(invalid_args(spec.key, command, inner)); };
  const Json* j = std::get_if<Json>(&body);
  if (!j)
    return fail(
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, spec.key));
  const Json* v = nullptr;
  if (j->is_object()) {
    auto it = j->find(spec.key);
    if (it != j->end()) v = &*it;
  }
  // A null for a required kind is not "missing": it goes on to be converted like other values.
  if (!v || (v->is_null() && optional_kind(spec.kind))) {
    if (optional_kind(spec.kind)) {
      if (spec.kind == Kind::OptText) return Value(std::optional<std::string>());
      if (spec.kind == Kind::OptBool) return Value(std::optional<bool>());
      return Value(std::optional<std::uint32_t>());
    }
    return fail(fmt::format("command {} missing required key {}", command, spec.key));
  }
  // Cutting from the raw text keeps repeated keys that the parsed Json may have merged; without a
  // cut, convert dumps the parsed value.
  if (spec.kind == Kind::Record && !body_text.empty()) {
    auto text = member_text(body_text, spec.key);
    if (!text) return fail(text.error());
    if (*text) return Value(RecordText{std::string(**text)});
  }
  auto r = convert(*v, spec);
  if (!r) return fail(r.error());
  return r;
}

Result<std::vector<Value>> decode_args(std::string_view command, const std::variant<Json, shell::Bytes>& body,
                                       const std::vector<ArgSpec>& specs, std::string_view body_text) {
  std::vector<Value> out;
  out.reserve(specs.size());
  for (const auto& s : specs) out.push_back(TRY(decode_arg(command, body, s, body_text)));
  return out;
}

}  // namespace velq::bridge
