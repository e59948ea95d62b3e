/*
 * Turns JSON text into a Node tree and checks single values. parse_node runs the library's event
 * parser over a NodeBuilder, which keeps the open containers on a stack and hands each finished
 * value to its parent. The read functions test a value's JSON type, and its range or wording where
 * one is given, then return the plain value or an error text.
 */
#include "base/record.hpp"

namespace velq::record {

namespace {

// Builds a Node tree from the JSON reader's events.
class NodeBuilder final : public nlohmann::json_sax<Json> {
 public:
  Node root;
  std::string error;

  bool null() override { return put(scalar(Json(nullptr))); }
  bool boolean(bool v) override { return put(scalar(Json(v))); }
  bool number_integer(number_integer_t v) override { return put(scalar(Json(v))); }
  bool number_unsigned(number_unsigned_t v) override { return put(scalar(Json(v))); }
  bool number_float(number_float_t v, const string_t&) override { return put(scalar(Json(v))); }
  bool string(string_t& v) override { return put(scalar(Json(std::move(v)))); }
  bool binary(binary_t& v) override { return put(scalar(Json::binary(v))); }
  bool start_object(std::size_t) override { return open(Node::Type::Object); }
  bool start_array(std::size_t) override { return open(Node::Type::Array); }
  // Appends a placeholder that put fills when the value arrives. No lookup is made, so a repeated
  // key stays as two members.
  bool key(string_t& k) override {
    stack_.back().members.emplace_back(std::move(k), Node{});
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    // Returning false stops the parser; parse_node then returns the stored text.
    return false;
  }

 private:
  std::vector<Node> stack_;

  static Node scalar(Json v) {
    Node n;
    n.scalar = std::move(v);
    return n;
  }
  bool open(Node::Type t) {
    Node n;
    n.type = t;
    stack_.push_back(std::move(n));
    return true;
  }
  // The pop must come before put, so that put finds the parent on top. For [[1]] the inner array
  // moves into the outer one's items; then the stack is empty and the outer array becomes root.
  bool close() {
    Node n = std::move(stack_.back());
    stack_.pop_back();
    return put(std::move(n));
  }
  bool put(Node n) {
    if (stack_.empty()) {
      root = std::move(n);
    } else if (Node& top = stack_.back(); top.type == Node::Type::Array) {
      top.items.push_back(std::move(n));
    } else {
      top.members.back().second = std::move(n);
    }
    return true;
  }
};

}  // namespace

Node::Node() = default;

// Type checks need only the kind, so containers are represented by shared empty values instead of
// being converted. These are static because a reference is returned.
const Json& Node::shape() const {
  static const Json array = Json::array(), object = Json::object();
  if (type == Type::Array) return array;
  if (type == Type::Object) return object;
  return scalar;
}

const Node* Node::member(std::string_view key) const {
  const Node* found = nullptr;
  if (type == Type::Object)
    for (const auto& [k, v] : members)
      if (k == key) found = &v;
  return found;
}

Result<Node> parse_node(std::string_view text) {
  NodeBuilder b;
  if (!Json::sax_parse(text.begin(), text.end(), &b))
    return Err(b.error.empty() ? std::string("invalid JSON") : b.error);
  // The root is a member of a local, so without the move the whole tree would be copied.
  return std::move(b.root);
}

std::string type_error(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json::describe(v), expected);
}

Result<std::string> read_text(const Json& v) {
  if (!v.is_string()) return Err(type_error(v, "a string"));
  return v.get<std::string>();
}

Result<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return Err(type_error(v, "a boolean"));
  return v.get<bool>();
}

Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view name) {
  // is_number_integer also holds for unsigned values, hence the second test. Negatives must stop
  // here: converted below, -1 would wrap to the largest 64-bit value and pass a u64 limit.
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0)
    return Errf("invalid value: integer `{}`, expected {}", v.get<std::int64_t>(), name);
  // A whole number written as 1.0 is stored as a float and refused here.
  if (!v.is_number_integer()) return Err(type_error(v, name));
  const auto n = v.get<std::uint64_t>();
  if (n > max) return Errf("invalid value: integer `{}`, expected {}", n, name);
  return n;
}

Result<std::int64_t> read_signed(const Json& v, std::int64_t min, std::int64_t max, std::string_view name) {
  // The parser stores non-negative integers as unsigned, so 200 read as an i8 arrives here and
  // fails against 127. Comparing before the cast keeps huge values from turning negative.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(max)) return Errf("invalid value: integer `{}`, expected {}", n, name);
    return static_cast<std::int64_t>(n);
  }
  if (!v.is_number_integer()) return Err(type_error(v, name));
  const auto n = v.get<std::int64_t>();
  if (n < min || n > max) return Errf("invalid value: integer `{}`, expected {}", n, name);
  return n;
}

Result<double> read_number(const Json& v, std::string_view name) {
  if (!v.is_number()) return Err(type_error(v, name));
  return v.get<double>();
}

Result<std::string> read_word(const Json& v, std::span<const std::string_view> words) {
  // Built before any check because both error texts quote the list.
  std::string list;
  for (auto w : words) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", w);
  if (!v.is_string()) return Err(type_error(v, fmt::format("one of {}", list)));
  const auto& text = v.get_ref<const std::string&>();
  for (auto w : words)
    if (w == text) return text;
  return Errf("unknown variant `{}`, expected one of {}", text, list);
}

}  // namespace velq::record
