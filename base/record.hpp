// Records: plain structs whose JSON form and TypeScript interface both come from one field list
// declared beside the struct (a `describe` function found by argument-dependent lookup). The
// writer puts the fields out in declaration order (ordered JSON); the reader takes a record back
// from JSON text, member by member as written, so a key given twice is refused rather than folded;
// the TypeScript side gets one `export interface` per record, nested records first. Field kinds
// follow the member types: std::string -> string, bool -> boolean, numbers -> number,
// std::optional<T> -> T | null (or a key left out, with `omitted`), std::vector<T> -> T[], a
// described struct -> its interface.
//
//   struct Room { std::string id; std::optional<std::string> note; std::vector<Seat> seats; };
//   constexpr auto describe(const Room*) {
//     return record::fields<Room>("Room", record::field("id", &Room::id).or_key("room_id"),
//                                 record::field("note", &Room::note), record::field("seats", &Room::seats));
//   }
//   OJson j = record::write(room);                       // {"id":"r1","note":null,"seats":[...]}
//   Room r = TRY(record::read<Room>(R"({"id":"r1","seats":[]})"));   // "duplicate field `id`", ...
//   std::string t = record::ts_type<std::vector<Room>>();  // "Room[]"
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace velq::record {

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class S, class M>
struct Field {
  using Struct = S;
  using Member = M;
  std::string_view key;
  M S::*member;
  bool omit_absent = false;     // an empty std::optional leaves the key out instead of writing null
  std::string_view ts = {};     // the TypeScript type where the member type says too little (word unions)
  std::string_view alias = {};  // reader: a second key taken for the same field
  bool defaulted = false;       // reader: may be absent or null, the member keeps its default
  std::span<const std::string_view> words = {};  // a text that is one of these words

  // The reader also takes the value under `other` (given both ways, the field is given twice).
  constexpr Field or_key(std::string_view other) const {
    Field f = *this;
    f.alias = other;
    return f;
  }
  // The reader leaves the member's default in place when the key is absent or null.
  constexpr Field or_default() const {
    Field f = *this;
    f.defaulted = true;
    return f;
  }
  // Whether the reader refuses a record without this key.
  constexpr bool required() const { return !is_optional_v<M> && !defaulted; }
};

template <class S, class M>
constexpr Field<S, M> field(std::string_view key, M S::*member) {
  return {key, member};
}
// An optional member whose key is left out while it is empty (TypeScript `key?: T`), optionally
// with its TypeScript type given.
template <class S, class M>
constexpr Field<S, M> omitted(std::string_view key, M S::*member, std::string_view ts = {}) {
  static_assert(is_optional_v<M>, "only an optional member can be left out");
  return {key, member, true, ts};
}
// A member with its TypeScript type given explicitly (a text that is one of a few words).
template <class S, class M>
constexpr Field<S, M> typed(std::string_view key, M S::*member, std::string_view ts) {
  return {key, member, false, ts};
}

// A text member that is one of `words` (TypeScript: their union). `words` must outlive the field
// (a namespace-scope constexpr array).
template <class S, class M>
constexpr Field<S, M> one_of(std::string_view key, M S::*member, std::span<const std::string_view> words) {
  Field<S, M> f{key, member};
  f.words = words;
  return f;
}

template <class S, class... F>
struct Desc {
  std::string_view name;
  std::tuple<F...> list;
};

template <class S, class... F>
constexpr Desc<S, F...> fields(std::string_view name, F... f) {
  static_assert((std::is_same_v<typename F::Struct, S> && ...), "every field must belong to the record");
  return {name, {f...}};
}

template <class T>
concept Described = requires(const T* p) {
  describe(p);
};

template <class T>
constexpr auto desc_of() {
  return describe(static_cast<const T*>(nullptr));
}

template <class T>
inline constexpr bool is_optional = is_optional_v<T>;
template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;

template <class T>
constexpr bool writable() {
  if constexpr (is_optional<T> || is_vector<T>) {
    return writable<typename T::value_type>();
  } else {
    return std::is_same_v<T, std::string> || std::is_arithmetic_v<T> || Described<T>;
  }
}
// Types the writer and the TypeScript generator know.
template <class T>
concept Writable = writable<T>();

template <class T>
std::string ts_type() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (is_optional<T>) {
    return ts_type<typename T::value_type>() + " | null";
  } else if constexpr (is_vector<T>) {
    std::string e = ts_type<typename T::value_type>();
    return (e.find('|') == std::string::npos ? e : "(" + e + ")") + "[]";
  } else {
    static_assert(Described<T>, "no TypeScript type for this member");
    return std::string(desc_of<T>().name);
  }
}

// The TypeScript union of a field's words: "'a' | 'b'".
inline std::string ts_words(std::span<const std::string_view> words) {
  std::string u;
  for (auto w : words) u += (u.empty() ? "'" : " | '") + std::string(w) + "'";
  return u;
}

template <class T>
OJson write(const T& v);

namespace detail {
template <class S, class F>
void put(OJson::object_t& o, const F& f, const S& v) {
  const auto& m = v.*(f.member);
  if constexpr (is_optional<typename F::Member>) {
    if (f.omit_absent && !m) return;
  }
  o.emplace_back(std::string(f.key), write(m));
}
}  // namespace detail

template <class T>
OJson write(const T& v) {
  if constexpr (is_optional<T>) {
    return v ? write(*v) : OJson(nullptr);
  } else if constexpr (is_vector<T>) {
    OJson a = OJson::array();
    auto& arr = a.get_ref<OJson::array_t&>();
    arr.reserve(v.size());
    for (const auto& e : v) arr.push_back(write(e));
    return a;
  } else if constexpr (Described<T>) {
    constexpr auto d = desc_of<T>();
    OJson j = OJson::object();
    auto& o = j.get_ref<OJson::object_t&>();
    // Keys are distinct and in order: append them without the map's duplicate search.
    o.reserve(std::tuple_size_v<decltype(d.list)>);
    std::apply([&](const auto&... f) { (detail::put(o, f, v), ...); }, d.list);
    return j;
  } else if constexpr (std::is_floating_point_v<T>) {
    return std::isfinite(v) ? OJson(v) : OJson(nullptr);  // JSON has no NaN or infinity
  } else {
    static_assert(std::is_same_v<T, std::string> || std::is_arithmetic_v<T>, "no JSON form for this member");
    return OJson(v);
  }
}

// One TypeScript interface: the record's name and its declaration text.
struct Interface {
  std::string name;
  std::string text;
  bool operator==(const Interface&) const = default;
};

// Appends the interfaces a type needs (nested records before the records that hold them), each once.
// `input` writes the form the reader takes: a key that may be absent (optional or defaulted) is
// `key?: T | null`.
template <class T>
void collect(std::vector<Interface>& out, bool input = false) {
  if constexpr (is_optional<T> || is_vector<T>) {
    collect<typename T::value_type>(out, input);
  } else if constexpr (Described<T>) {
    constexpr auto d = desc_of<T>();
    const std::string name(d.name);
    if (std::any_of(out.begin(), out.end(), [&](const Interface& i) { return i.name == name; })) return;
    std::apply([&](const auto&... f) { (collect<typename std::remove_cvref_t<decltype(f)>::Member>(out, input), ...); },
               d.list);
    std::string text = "export interface " + name + " {\n";
    auto line = [&](const auto& f) {
      using M = typename std::remove_cvref_t<decltype(f)>::Member;
      std::string type;
      bool opt_key = false;
      if constexpr (is_optional<M>) {
        opt_key = f.omit_absent || input;
        type = opt_key ? ts_type<typename M::value_type>() : ts_type<M>();
        if (!f.words.empty()) type = ts_words(f.words) + (opt_key ? "" : " | null");
      } else {
        type = f.words.empty() ? ts_type<M>() : ts_words(f.words);
      }
      if (!f.ts.empty()) type = std::string(f.ts);
      if (input && !f.required()) {
        opt_key = true;
        if (!type.ends_with(" | null")) type += " | null";
      }
      text += "  " + std::string(f.key) + (opt_key ? "?" : "") + ": " + type + ";\n";
    };
    std::apply([&](const auto&... f) { (line(f), ...); }, d.list);
    text += "}\n";
    out.push_back({name, std::move(text)});
  }
}

// ---- Reading ----

// A JSON value as written: object members keep their order and repeats.
struct Node {
  enum class Type { Scalar, Array, Object };
  Type type = Type::Scalar;
  Json scalar;                                        // Scalar: null, boolean, number or string
  std::vector<Node> items;                            // Array
  std::vector<std::pair<std::string, Node>> members;  // Object

  // Defined out of line: clang cannot form pair<string, Node> while it builds Node's implicit one.
  Node();

  bool is_null() const { return type == Type::Scalar && scalar.is_null(); }
  // The value type checks look at: the scalar, or an empty array or object.
  const Json& shape() const;
  // Member `key` (the last one when repeated); null when there is none or this is no object.
  const Node* member(std::string_view key) const;
};

// Parses JSON text; the error is the JSON reader's text.
Result<Node> parse_node(std::string_view text);

// "invalid type: {what v is}, expected {expected}".
std::string type_error(const Json& v, std::string_view expected);

// Plain values from JSON, with the texts every reader of page input uses.
Result<std::string> read_text(const Json& v);
Result<bool> read_bool(const Json& v);
// An integer in [min, max]; `name` is the type in the error ("u32").
Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view name);
Result<std::int64_t> read_signed(const Json& v, std::int64_t min, std::int64_t max, std::string_view name);
// Any number ("f64", "f32").
Result<double> read_number(const Json& v, std::string_view name);
// A text that is one of `words` ("unknown variant `x`, expected one of `a`, `b`").
Result<std::string> read_word(const Json& v, std::span<const std::string_view> words);

template <class T>
constexpr std::string_view number_name() {
  if constexpr (std::is_same_v<T, float>)
    return "f32";
  else if constexpr (std::is_same_v<T, double>)
    return "f64";
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else {
    static_assert(std::is_same_v<T, std::int64_t>, "no reader for this number type");
    return "i64";
  }
}

// A plain value (text, boolean or number) from JSON.
template <class T>
Result<T> read_json(const Json& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_text(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    auto n = read_number(v, number_name<T>());
    if (!n) return std::unexpected(std::move(n).error());
    return static_cast<T>(*n);
  } else if constexpr (std::is_unsigned_v<T>) {
    auto n = read_unsigned(v, std::numeric_limits<T>::max(), number_name<T>());
    if (!n) return std::unexpected(std::move(n).error());
    return static_cast<T>(*n);
  } else {
    static_assert(std::is_integral_v<T>, "no reader for this member");
    auto n = read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), number_name<T>());
    if (!n) return std::unexpected(std::move(n).error());
    return static_cast<T>(*n);
  }
}

template <class T>
Result<T> read(const Node& n);

// Any member value: null is an empty optional, lists element by element, records by their fields.
template <class T>
Result<T> read_value(const Node& n) {
  if constexpr (is_optional<T>) {
    if (n.is_null()) return T{};
    auto v = read_value<typename T::value_type>(n);
    if (!v) return std::unexpected(std::move(v).error());
    return T(std::move(*v));
  } else if constexpr (is_vector<T>) {
    if (n.type != Node::Type::Array) return std::unexpected(type_error(n.shape(), "a sequence"));
    T list;
    list.reserve(n.items.size());
    for (const auto& e : n.items) {
      auto v = read_value<typename T::value_type>(e);
      if (!v) return std::unexpected(std::move(v).error());
      list.push_back(std::move(*v));
    }
    return list;
  } else if constexpr (Described<T>) {
    return read<T>(n);
  } else {
    return read_json<T>(n.shape());
  }
}

namespace detail {
// Takes one member's value into the record.
template <class S, class F>
Result<void> take(S& out, const F& f, const Node& v) {
  using M = typename F::Member;
  if (v.is_null() && !f.required()) return {};  // absent: an empty optional or the member's default
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::optional<std::string>>) {
    if (!f.words.empty()) {
      auto w = read_word(v.shape(), f.words);
      if (!w) return std::unexpected(std::move(w).error());
      out.*(f.member) = std::move(*w);
      return {};
    }
  }
  auto r = read_value<M>(v);
  if (!r) return std::unexpected(std::move(r).error());
  out.*(f.member) = std::move(*r);
  return {};
}
}  // namespace detail

// A record from a JSON object: members are taken in written order (unknown keys skipped, a field
// given twice refused, under its key or its other key), then every required field must have come.
// Errors: "invalid type: ..., expected struct {Name}", "duplicate field `k`", "missing field `k`",
// or the first member's value error.
template <class T>
Result<T> read(const Node& n) {
  static_assert(Described<T>, "only a described struct is read by its fields");
  constexpr auto d = desc_of<T>();
  constexpr std::size_t count = std::tuple_size_v<decltype(d.list)>;
  if (n.type != Node::Type::Object) return std::unexpected(type_error(n.shape(), "struct " + std::string(d.name)));
  T out{};
  std::array<bool, count> seen{};
  for (const auto& [key, value] : n.members) {
    Result<void> r;
    bool matched = false;
    auto try_field = [&](std::size_t i, const auto& f) {
      if (matched || (key != f.key && (f.alias.empty() || key != f.alias))) return;
      matched = true;
      if (seen[i]) {
        r = std::unexpected("duplicate field `" + std::string(f.key) + "`");
        return;
      }
      seen[i] = true;
      r = detail::take(out, f, value);
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) { (try_field(I, std::get<I>(d.list)), ...); }
    (std::make_index_sequence<count>{});
    if (!r) return std::unexpected(std::move(r).error());
  }
  std::optional<std::string> missing;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto check = [&](std::size_t i, const auto& f) {
      if (!missing && !seen[i] && f.required()) missing = "missing field `" + std::string(f.key) + "`";
    };
    (check(I, std::get<I>(d.list)), ...);
  }
  (std::make_index_sequence<count>{});
  if (missing) return std::unexpected(std::move(*missing));
  return out;
}

// A record from JSON text.
template <class T>
Result<T> read(std::string_view text) {
  auto n = parse_node(text);
  if (!n) return std::unexpected(std::move(n).error());
  return read<T>(*n);
}

}  // namespace velq::record
