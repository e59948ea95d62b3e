// The command bridge's vocabulary: argument kinds and their decoding, one command's declaration
// (name, mode, shared objects, keyed arguments, result type, handler) and the answer a handler
// gives. The command table (commands.cpp) is a list of these; the dispatcher registers it and the
// TypeScript generator writes the pages' typed wrappers from the same list. A command's arguments
// are a described struct (base/record.hpp): `keyed` takes the keys and kinds from its field list
// and hands the handler the filled struct, so the decoding and the pages' wrapper share one list.
//
//   struct LogArgs { std::string level, message; };
//   constexpr auto describe(const LogArgs*) {
//     return record::fields<LogArgs>("LogArgs", record::field("level", &LogArgs::level),
//                                    record::field("message", &LogArgs::message));
//   }
//   keyed({.name = "log_to_collector", .ts_result = "null"},
//         [](Call&, const LogArgs& a) { return out(log_to_collector(a.level, a.message)); });
//   CommandDef{.name = "list_rooms", .ts_result = returns<std::vector<Room>>(),   // "Room[]" + interface Room
//              .handler = [](Call& c) -> Result<Answer> { return out(list_rooms(*TRY(agent_db(c)))); }};
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"
#include "bridge/member_text.hpp"
#include "shell/shell.hpp"

namespace velq::bridge {

enum class Mode { Sync, Async };

// Argument kinds. Optional kinds take a missing key or null as absent.
enum class Kind { Text, OptText, Bool, OptBool, U16, OptU32, U64, I64, Number, Record, Word };

struct ArgSpec {
  std::string key;
  Kind kind = Kind::Text;
  std::vector<std::string> words;          // Word: the accepted texts
  std::string ts_type;                     // Record: the TypeScript type of the value
  std::vector<record::Interface> records;  // Record: the interfaces that type names
};

// A record argument: the value's JSON text as the page wrote it (a key given twice is still
// there), which the handler decodes by the record's own field rules.
struct RecordText {
  std::string text;
  bool operator==(const RecordText&) const = default;
};

// A decoded argument: Text/Word -> string, OptText -> optional<string>, Bool -> bool,
// OptBool -> optional<bool>, U16 -> uint16_t, OptU32 -> optional<uint32_t>, U64 -> uint64_t,
// I64 -> int64_t, Number -> double, Record -> RecordText.
using Value =
    std::variant<std::monostate, std::string, std::optional<std::string>, bool, std::optional<bool>, std::uint16_t,
                 std::optional<std::uint32_t>, std::uint64_t, std::int64_t, double, RecordText>;

// Decodes one keyed argument; every failure is already wrapped as
// "invalid args `{key}` for command `{command}`: {inner}". `body_text` is the text the JSON body
// was parsed from (record values are cut from it); when empty, records are written from the body.
Result<Value> decode_arg(std::string_view command, const std::variant<Json, shell::Bytes>& body, const ArgSpec& spec,
                         std::string_view body_text = {});
// Decodes in order and stops at the first failure.
Result<std::vector<Value>> decode_args(std::string_view command, const std::variant<Json, shell::Bytes>& body,
                                       const std::vector<ArgSpec>& specs, std::string_view body_text = {});

// The wrapped argument error (also for record decoders that run inside a handler).
std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner);

// What a handler answers: null, a JSON value (records in declaration order, or byte-ordered maps)
// or a binary body.
using Answer = std::variant<std::monostate, OJson, Json, shell::Bytes>;

// One call as a handler sees it: the app, the invocation and the decoded arguments (in the order
// of the command's ArgSpec list; `keyed` handlers get them as their struct).
struct Call {
  shell::AppHandle& app;
  shell::Invocation& inv;
  std::vector<Value> args;

  // A shared object the dispatcher has checked is registered.
  template <class T>
  T& state() {
    return *app.state<T>();
  }
};

using Handler = std::function<Result<Answer>(Call&)>;

// A shared object a command receives from the application (never from the page).
struct SharedSpec {
  std::string param;  // "state" or "hub"
  std::string type;   // for messages and the table's readers
  bool (*present)(shell::AppHandle&) = nullptr;
};

template <class T>
SharedSpec shared(std::string param, std::string type) {
  return {std::move(param), std::move(type), [](shell::AppHandle& app) { return app.state<T>() != nullptr; }};
}

// A command's result as the pages see it: its TypeScript type and the record interfaces that type
// names. Written by hand for plain types ("string", "null"); from the C++ type with returns<T>().
struct ResultType {
  std::string ts;
  std::vector<record::Interface> records;
  ResultType() = default;
  ResultType(const char* t) : ts(t) {}  // NOLINT: plain types are written as text in the table
  ResultType(std::string t) : ts(std::move(t)) {}
};

template <class T>
ResultType returns() {
  ResultType r(record::ts_type<T>());
  record::collect<T>(r.records);
  return r;
}

struct CommandDef {
  std::string name;
  Mode mode = Mode::Sync;
  std::vector<SharedSpec> shared;
  std::vector<ArgSpec> args;
  bool raw_body = false;  // takes the call's byte body (no keyed arguments)
  bool window = false;    // acts on the calling window
  ResultType ts_result;   // TypeScript type of the result
  Handler handler;        // empty while the command's module is not part of the build
};

// Turns a command function's outcome into an answer: void -> null, Json/OJson/Bytes as they are,
// records (and lists or optionals of them) by their field list, anything else through OJson.
template <class T>
Result<Answer> out(T&& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, Answer>) {
    return std::forward<T>(v);
  } else if constexpr (std::is_same_v<U, Json> || std::is_same_v<U, OJson> || std::is_same_v<U, shell::Bytes>) {
    return Answer(std::forward<T>(v));
  } else if constexpr (record::Writable<U>) {
    return Answer(record::write(v));
  } else {
    return Answer(OJson(std::forward<T>(v)));
  }
}
template <class T>
Result<Answer> out(Result<T>&& r) {
  if (!r) return std::unexpected<std::string>(std::move(r).error());
  if constexpr (std::is_void_v<T>) {
    return Answer{};
  } else {
    return out(std::move(*r));
  }
}
inline Result<Answer> out_null() { return Answer{}; }

// ---- Arguments from a described struct ----

// A record argument decoded by its own rules from its text (a type with `from_text`, which
// the record reader cannot take, such as one that also accepts an array form).
template <class T>
concept TextDecoded = requires(std::string_view t) {
  { T::from_text(t) } -> std::same_as<Result<T>>;
};

namespace detail {

template <class M>
constexpr Kind kind_of() {
  if constexpr (std::is_same_v<M, std::string>)
    return Kind::Text;
  else if constexpr (std::is_same_v<M, std::optional<std::string>>)
    return Kind::OptText;
  else if constexpr (std::is_same_v<M, bool>)
    return Kind::Bool;
  else if constexpr (std::is_same_v<M, std::optional<bool>>)
    return Kind::OptBool;
  else if constexpr (std::is_same_v<M, std::uint16_t>)
    return Kind::U16;
  else if constexpr (std::is_same_v<M, std::optional<std::uint32_t>>)
    return Kind::OptU32;
  else if constexpr (std::is_same_v<M, std::uint64_t>)
    return Kind::U64;
  else if constexpr (std::is_same_v<M, std::int64_t>)
    return Kind::I64;
  else if constexpr (std::is_same_v<M, double>)
    return Kind::Number;
  else {
    static_assert(record::Described<M> || TextDecoded<M>, "no argument kind for this member type");
    return Kind::Record;
  }
}

template <class F>
ArgSpec spec_of(const F& f) {
  using M = typename F::Member;
  ArgSpec s{std::string(f.key), kind_of<M>()};
  if constexpr (std::is_same_v<M, std::string>) {
    if (!f.words.empty()) {
      s.kind = Kind::Word;
      for (auto w : f.words) s.words.emplace_back(w);
    }
  }
  if constexpr (record::Described<M>) {
    s.ts_type = record::ts_type<M>();
    record::collect<M>(s.records, true);
  }
  if (!f.ts.empty()) s.ts_type = std::string(f.ts);
  return s;
}

// Moves decoded value i into its member; a record argument is decoded from its text here.
template <class A, class F>
Result<void> fill_one(A& a, const F& f, Value& v, std::string_view command) {
  using M = typename F::Member;
  if constexpr (record::Described<M> || TextDecoded<M>) {
    const std::string& text = std::get<RecordText>(v).text;
    Result<M> r;
    if constexpr (TextDecoded<M>)
      r = M::from_text(text);
    else
      r = record::read<M>(text);
    if (!r) return std::unexpected(invalid_args(f.key, command, r.error()));
    a.*(f.member) = std::move(*r);
  } else {
    a.*(f.member) = std::get<M>(std::move(v));
  }
  return {};
}

template <class F>
struct HandlerArgs;
template <class L, class R, class A>
struct HandlerArgs<R (L::*)(Call&, A) const> {
  using type = std::remove_cvref_t<A>;
};

}  // namespace detail

// The keys and kinds of a described argument struct, in field order.
template <class A>
std::vector<ArgSpec> args_of() {
  constexpr auto d = record::desc_of<A>();
  return std::apply([](const auto&... f) { return std::vector<ArgSpec>{detail::spec_of(f)...}; }, d.list);
}

// The decoded arguments of a call (decoded by args_of<A>()) as the struct.
template <class A>
Result<A> fill_args(Call& c) {
  constexpr auto d = record::desc_of<A>();
  constexpr std::size_t count = std::tuple_size_v<decltype(d.list)>;
  if (c.args.size() != count) return Err("arguments do not match the command's list");
  A a{};
  Result<void> r;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((r = r ? detail::fill_one(a, std::get<I>(d.list), c.args[I], c.inv.command) : r), ...);
  }
  (std::make_index_sequence<count>{});
  if (!r) return std::unexpected(std::move(r).error());
  return a;
}

// A command whose handler takes (Call&, const Args&) for a described Args: its keyed arguments
// are Args' field list.
template <class H>
CommandDef keyed(CommandDef d, H handler) {
  using A = typename detail::HandlerArgs<decltype(&H::operator())>::type;
  d.args = args_of<A>();
  d.handler = [h = std::move(handler)](Call& c) -> Result<Answer> {
    auto a = fill_args<A>(c);
    if (!a) return std::unexpected(std::move(a).error());
    return h(c, *a);
  };
  return d;
}

}  // namespace velq::bridge
