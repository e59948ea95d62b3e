#include "bridge/command.hpp"

#include <limits>

namespace velq::bridge {

namespace {

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", json::dump(v));
    case Json::value_t::number_float: return fmt::format("floating point `{}`", json::dump(v));
    case Json::value_t::string: return fmt::format("string {}", json::dump(v));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string mismatch(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

// An unsigned integer no larger than `max`, named `what` in the error.
Result<std::uint64_t> unsigned_of(const Json& v, std::uint64_t max, std::string_view what) {
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0)
    return Errf("invalid value: integer `{}`, expected {}", v.get<std::int64_t>(), what);
  if (v.is_number_integer()) {
    auto n = v.get<std::uint64_t>();
    if (n > max) return Errf("invalid value: integer `{}`, expected {}", n, what);
    return n;
  }
  return std::unexpected(mismatch(v, what));
}

Result<Value> convert(const Json& v, const ArgSpec& s) {
  switch (s.kind) {
    case Kind::Text:
    case Kind::OptText:
      if (!v.is_string()) return std::unexpected(mismatch(v, "a string"));
      if (s.kind == Kind::Text) return Value(v.get<std::string>());
      return Value(std::optional<std::string>(v.get<std::string>()));
    case Kind::Bool:
    case Kind::OptBool:
      if (!v.is_boolean()) return std::unexpected(mismatch(v, "a boolean"));
      if (s.kind == Kind::Bool) return Value(v.get<bool>());
      return Value(std::optional<bool>(v.get<bool>()));
    case Kind::U16: return Value(static_cast<std::uint16_t>(TRY(unsigned_of(v, 65535, "u16"))));
    case Kind::OptU32:
      return Value(std::optional<std::uint32_t>(static_cast<std::uint32_t>(TRY(unsigned_of(v, 4294967295u, "u32")))));
    case Kind::U64: return Value(TRY(unsigned_of(v, std::numeric_limits<std::uint64_t>::max(), "u64")));
    case Kind::I64:
      if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return Errf("invalid value: integer `{}`, expected i64", n);
        return Value(static_cast<std::int64_t>(n));
      }
      if (v.is_number_integer()) return Value(v.get<std::int64_t>());
      return std::unexpected(mismatch(v, "i64"));
    case Kind::Number:
      if (!v.is_number()) return std::unexpected(mismatch(v, "f64"));
      return Value(v.get<double>());
    case Kind::Record: return Value(RecordText{json::dump(v)});
    case Kind::Word: {
      std::string list;
      for (const auto& w : s.words) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", w);
      if (!v.is_string()) return std::unexpected(mismatch(v, fmt::format("one of {}", list)));
      auto text = v.get<std::string>();
      for (const auto& w : s.words)
        if (w == text) return Value(text);
      return Errf("unknown variant `{}`, expected one of {}", text, list);
    }
  }
  return Err("unknown argument kind");
}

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
    return fail(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command,
                            spec.key));
  const Json* v = nullptr;
  if (j->is_object()) {
    auto it = j->find(spec.key);
    if (it != j->end()) v = &*it;
  }
  if (!v || (v->is_null() && optional_kind(spec.kind))) {
    if (optional_kind(spec.kind)) {
      if (spec.kind == Kind::OptText) return Value(std::optional<std::string>());
      if (spec.kind == Kind::OptBool) return Value(std::optional<bool>());
      return Value(std::optional<std::uint32_t>());
    }
    return fail(fmt::format("command {} missing required key {}", command, spec.key));
  }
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
