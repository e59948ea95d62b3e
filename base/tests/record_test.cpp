/*
 * Checks that one field list per record drives three things: writing JSON, reading it back with
 * exact error texts, and producing TypeScript interfaces. The describe overloads tie each key to a
 * struct member, and the record functions work from those lists. Hall serves the writing side,
 * Ticket the reading side, and Seat is nested in both to show that the rules hold at depth.
 */
#include <gtest/gtest.h>

#include "base/record.hpp"

namespace velq {
namespace {

struct Seat {
  std::int32_t row = 0;
  std::optional<std::string> holder;
};
// The pointer only selects the overload by type; it is unnamed and never read, so no Seat has to
// exist.
constexpr auto describe(const Seat*) {
  return record::fields<Seat>("Seat", record::field("row", &Seat::row), record::field("holder", &Seat::holder));
}

struct Hall {
  std::string name;
  std::vector<Seat> seats;
  std::optional<Seat> stage;
  std::optional<std::uint64_t> note;  // left out while empty
  std::optional<std::string> mood;
  std::vector<std::optional<double>> levels;
  bool open = false;
};
// The order here is the order of keys in the JSON and of members in the interface. An empty note
// loses its key, while an empty mood is written as null; the text given for mood changes its
// TypeScript type, not its JSON.
constexpr auto describe(const Hall*) {
  using record::field;
  return record::fields<Hall>("Hall", field("name", &Hall::name), field("seats", &Hall::seats),
                              field("stage", &Hall::stage), record::omitted("note", &Hall::note),
                              record::typed("mood", &Hall::mood, "'calm' | 'loud' | null"),
                              field("levels", &Hall::levels), field("open", &Hall::open));
}

TEST(Record, writes_fields_in_declaration_order_with_null_for_empty_and_omitted_keys_left_out) {
  struct Case {
    Hall hall;
    const char* json;
  };
  // The first case shows what an untouched Hall writes. The second fills every member and uses the
  // largest 64-bit unsigned value for note, which would lose digits if it passed through a double.
  const Case cases[] = {
      {Hall{}, R"({"name":"","seats":[],"stage":null,"mood":null,"levels":[],"open":false})"},
      {Hall{.name = "z",
            .seats = {{2, "ann"}, {-1, std::nullopt}},
            .stage = Seat{7, "bo"},
            .note = 18446744073709551615ull,
            .mood = "calm",
            .levels = {0.5, std::nullopt},
            .open = true},
       R"({"name":"z","seats":[{"row":2,"holder":"ann"},{"row":-1,"holder":null}],"stage":{"row":7,"holder":"bo"},)"
       R"("note":18446744073709551615,"mood":"calm","levels":[0.5,null],"open":true})"},
  };
  // Comparing text rather than parsed values makes the key order part of the check.
  for (const auto& c : cases) EXPECT_EQ(json::dump(record::write(c.hall)), c.json);
}

TEST(Record, typescript_names_records_and_declares_nested_ones_first_once) {
  EXPECT_EQ(record::ts_type<std::vector<Hall>>(), "Hall[]");
  EXPECT_EQ(record::ts_type<std::optional<Hall>>(), "Hall | null");
  // The parentheses matter: without them the array would apply to null alone.
  EXPECT_EQ(record::ts_type<std::vector<std::optional<std::string>>>(), "(string | null)[]");
  std::vector<record::Interface> out;
  // Hall reaches Seat through both seats and stage, yet Seat is listed once and ahead of Hall.
  // Collecting Seat again adds nothing, so the size stays 2.
  record::collect<std::optional<Hall>>(out);
  record::collect<Seat>(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "export interface Seat {\n  row: number;\n  holder: string | null;\n}\n");
  // The key note may be missing but is never null, hence the question mark without a null type;
  // stage is the reverse, as its key is written even when empty.
  EXPECT_EQ(out[1].text,
            "export interface Hall {\n  name: string;\n  seats: Seat[];\n  stage: Seat | null;\n  note?: number;\n"
            "  mood: 'calm' | 'loud' | null;\n  levels: (number | null)[];\n  open: boolean;\n}\n");
}

// A record the pages send: a second key, a defaulted text, words, a list and a nested record.
constexpr std::string_view kMoods[] = {"calm", "loud"};
struct Ticket {
  std::string id;
  std::optional<std::uint32_t> seat;
  std::string zone = "A";
  std::optional<std::string> mood;
  std::optional<std::vector<std::string>> tags;
  std::optional<Seat> stage;
};
constexpr auto describe(const Ticket*) {
  using record::field;
  using T = Ticket;
  // Both id and ticket_id fill the same member and count as one field, so giving both is a
  // duplicate, reported under the first name. The default on zone lets a plain string accept an
  // absent or null key; id has none and is required.
  return record::fields<T>("Ticket", field("id", &T::id).or_key("ticket_id"), field("seat", &T::seat),
                           field("zone", &T::zone).or_default(), record::one_of("mood", &T::mood, kMoods),
                           field("tags", &T::tags), field("stage", &T::stage));
}

TEST(Record, reads_members_as_written_refusing_a_field_given_twice_at_any_depth) {
  struct Case {
    const char* text;
    std::string error;  // empty: read
  };
  // Repeated keys are refused in known fields, nested ones included, but tolerated inside the
  // value of an unknown key. Integers are tested one past their range: 4294967296 for u32 and
  // 2147483648 for i32. A wrong type and a value out of range give different messages.
  const Case cases[] = {
      {R"({"id":"t","unknown":{"a":1,"a":2}})", ""},
      {R"({"ticket_id":"t","zone":null,"mood":null,"tags":null,"stage":null})", ""},
      {R"({"id":"t","ticket_id":"u"})", "duplicate field `id`"},
      {R"({"id":"t","seat":1,"seat":2})", "duplicate field `seat`"},
      {R"({"id":"t","stage":{"row":1,"row":2}})", "duplicate field `row`"},
      {R"({})", "missing field `id`"},
      {R"({"seat":"x"})", "invalid type: string \"x\", expected u32"},  // members before the missing check
      {R"({"id":null})", "invalid type: null, expected a string"},
      {R"({"id":"t","seat":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"t","seat":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"t","seat":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":"t","stage":{"row":2147483648}})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"t","mood":"LOUD"})", "unknown variant `LOUD`, expected one of `calm`, `loud`"},
      {R"({"id":"t","mood":1})", "invalid type: integer `1`, expected one of `calm`, `loud`"},
      {R"({"id":"t","tags":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"id":"t","tags":["a",2]})", "invalid type: integer `2`, expected a string"},
      {R"([{"id":"t"}])", "invalid type: sequence, expected struct Ticket"},
      {R"("t")", "invalid type: string \"t\", expected struct Ticket"},
  };
  for (const auto& c : cases) {
    // An error text exists only after a failed read, so an unexpected success is compared as the
    // word "read" instead.
    auto r = record::read<Ticket>(c.text);
    if (c.error.empty())
      EXPECT_TRUE(r) << c.text << ": " << r.error();
    else
      EXPECT_EQ(r ? std::string("read") : r.error(), c.error) << c.text;
  }
  // Only the start of the message is compared, since the rest is the JSON library's own wording.
  auto bad = record::read<Ticket>(R"({"id":"t")");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("[json.exception.parse_error")) << bad.error();
}

TEST(Record, reads_values_into_members_and_keeps_defaults_for_absent_or_null_keys) {
  auto t = record::read<Ticket>(
      R"({"ticket_id":"t1","seat":4294967295,"zone":null,"mood":"loud","tags":[],"stage":{"row":-3,"holder":null}})");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->id, "t1");
  // 4294967295 is the largest u32, one below the value refused in the test above.
  EXPECT_EQ(t->seat, 4294967295u);
  EXPECT_EQ(t->zone, "A");
  EXPECT_EQ(t->mood, "loud");
  // An empty list counts as present: an unset optional would not equal an empty vector.
  EXPECT_EQ(t->tags, std::vector<std::string>{});
  ASSERT_TRUE(t->stage);
  EXPECT_EQ(t->stage->row, -3);
  EXPECT_FALSE(t->stage->holder);
  // An empty string is a value and replaces the default "A", whereas null in the test above left
  // it in place.
  auto z = record::read<Ticket>(R"({"id":"t2","zone":"","seat":null})");
  ASSERT_TRUE(z) << z.error();
  EXPECT_EQ(z->zone, "");
  EXPECT_FALSE(z->seat);
}

TEST(Record, typescript_of_a_read_record_marks_every_key_that_may_be_left_out) {
  std::vector<record::Interface> out;
  // The flag asks for the reading shape, where a key that may be absent gets a question mark. So
  // holder becomes optional here, though the same Seat had it as a required key in the writing
  // shape. Even zone, a plain string member, admits null because of its default.
  record::collect<Ticket>(out, true);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "export interface Seat {\n  row: number;\n  holder?: string | null;\n}\n");
  EXPECT_EQ(out[1].text,
            "export interface Ticket {\n  id: string;\n  seat?: number | null;\n  zone?: string | null;\n"
            "  mood?: 'calm' | 'loud' | null;\n  tags?: string[] | null;\n  stage?: Seat | null;\n}\n");
}

TEST(Record, writes_a_number_that_is_not_finite_as_null) {
  Hall h{.levels = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0}};
  // JSON has no notation for NaN or infinity, so both become null while the finite 1.0 keeps its
  // place in the list.
  EXPECT_TRUE(record::write(h)["levels"] == OJson::parse("[null,null,1.0]"));
}

}  // namespace
}  // namespace velq
