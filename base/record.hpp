// Records: plain structs whose JSON form and TypeScript interface both come from one field list
// declared beside the struct (a `describe` function found by argument-dependent lookup). The
// writer puts the fields out in declaration order (ordered JSON); the TypeScript side gets one
// `export interface` per record, nested records first. Field kinds follow the member types:
// std::string -> string, bool -> boolean, numbers -> number, std::optional<T> -> T | null (or a
// key left out, with `omitted`), std::vector<T> -> T[], a described struct -> its interface.
//
//   struct Room { std::string id; std::optional<std::string> note; std::vector<Seat> seats; };
//   constexpr auto describe(const Room*) {
//     return record::fields<Room>("Room", record::field("id", &Room::id), record::field("note", &Room::note),
//                                 record::field("seats", &Room::seats));
//   }
//   OJson j = record::write(room);                       // {"id":"r1","note":null,"seats":[...]}
//   std::string t = record::ts_type<std::vector<Room>>();  // "Room[]"
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.hpp"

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
  bool omit_absent = false;  // an empty std::optional leaves the key out instead of writing null
  std::string_view ts = {};  // the TypeScript type where the member type says too little (word unions)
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
concept Described = requires(const T* p) { describe(p); };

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
template <class T>
void collect(std::vector<Interface>& out) {
  if constexpr (is_optional<T> || is_vector<T>) {
    collect<typename T::value_type>(out);
  } else if constexpr (Described<T>) {
    constexpr auto d = desc_of<T>();
    const std::string name(d.name);
    if (std::any_of(out.begin(), out.end(), [&](const Interface& i) { return i.name == name; })) return;
    std::apply([&](const auto&... f) { (collect<typename std::remove_cvref_t<decltype(f)>::Member>(out), ...); },
               d.list);
    std::string text = "export interface " + name + " {\n";
    auto line = [&](const auto& f) {
      using M = typename std::remove_cvref_t<decltype(f)>::Member;
      std::string type;
      bool opt_key = false;
      if constexpr (is_optional<M>) {
        opt_key = f.omit_absent;
        type = opt_key ? ts_type<typename M::value_type>() : ts_type<M>();
      } else {
        type = ts_type<M>();
      }
      if (!f.ts.empty()) type = std::string(f.ts);
      text += "  " + std::string(f.key) + (opt_key ? "?" : "") + ": " + type + ";\n";
    };
    std::apply([&](const auto&... f) { (line(f), ...); }, d.list);
    text += "}\n";
    out.push_back({name, std::move(text)});
  }
}

}  // namespace velq::record
