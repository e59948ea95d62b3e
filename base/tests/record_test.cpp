#include <gtest/gtest.h>

#include "base/record.hpp"

namespace velq {
namespace {

struct Seat {
  std::int32_t row = 0;
  std::optional<std::string> holder;
};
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
  const Case cases[] = {
      {Hall{}, R"({"name":"","seats":[],"stage":null,"mood":null,"levels":[],"open":false})"},
      {Hall{.name = "z", .seats = {{2, "ann"}, {-1, std::nullopt}}, .stage = Seat{7, "bo"}, .note = 18446744073709551615ull,
            .mood = "calm", .levels = {0.5, std::nullopt}, .open = true},
       R"({"name":"z","seats":[{"row":2,"holder":"ann"},{"row":-1,"holder":null}],"stage":{"row":7,"holder":"bo"},)"
       R"("note":18446744073709551615,"mood":"calm","levels":[0.5,null],"open":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::dump(record::write(c.hall)), c.json);
}

TEST(Record, typescript_names_records_and_declares_nested_ones_first_once) {
  EXPECT_EQ(record::ts_type<std::vector<Hall>>(), "Hall[]");
  EXPECT_EQ(record::ts_type<std::optional<Hall>>(), "Hall | null");
  EXPECT_EQ(record::ts_type<std::vector<std::optional<std::string>>>(), "(string | null)[]");
  std::vector<record::Interface> out;
  record::collect<std::optional<Hall>>(out);
  record::collect<Seat>(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "export interface Seat {\n  row: number;\n  holder: string | null;\n}\n");
  EXPECT_EQ(out[1].text,
            "export interface Hall {\n  name: string;\n  seats: Seat[];\n  stage: Seat | null;\n  note?: number;\n"
            "  mood: 'calm' | 'loud' | null;\n  levels: (number | null)[];\n  open: boolean;\n}\n");
}

}  // namespace
}  // namespace velq
