/*
 * Exercises the agent, room and message commands against a real database in a temporary directory,
 * checking results, exact error texts and the events published on the hub. The fixture opens the
 * database, creates the tables and subscribes before each test body, so events() sees whatever the
 * commands announce. Reading events also drains them, which is why several tests call events()
 * once just to discard what their setup published. Some tests reach past the commands through
 * lock_conn() to plant rows or to poison the lock.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <stdexcept>
#include <variant>

#include "store/agent_db.hpp"
#include "temp_dir.hpp"

namespace velq {
namespace {

// Member order matters: rx is built from hub, so hub is declared first, and db is declared after
// dir so that it is destroyed, and its files closed, before dir is.
class AgentDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_agent_db(dir.path);
    ASSERT_TRUE(opened) << opened.error();
    db = std::move(*opened);
    ASSERT_TRUE(init_agent_tables(*db));
  }
  // Every event published so far, as JSON text.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (;;) {
      auto r = rx.try_recv();
      // A result that holds no AppEvent, such as an empty queue, ends the drain.
      if (auto* e = std::get_if<AppEvent>(&r)) {
        out.push_back(app_event_text(*e));
        continue;
      }
      break;
    }
    return out;
  }
  void agent(const std::string& id, const std::string& nick = "") {
    // ASSERT in a helper returns from the helper only; the test body goes on after a failure here.
    ASSERT_TRUE(create_agent(*db, hub, id, "n-" + id, nick, "av-" + id, "", "lively", ""));
  }
  std::int64_t msg(const std::optional<std::string>& agent, const std::optional<std::string>& room,
                   const std::string& text) {
    auto r = save_message(*db, agent, room, "user", text);
    EXPECT_TRUE(r) << r.error();
    // On failure the caller gets -1, which matches none of the expected ids, instead of reading a
    // value that is not there.
    return r.value_or(-1);
  }
  std::vector<std::string> contents(const Result<std::vector<ChatMessage>>& r) {
    std::vector<std::string> out;
    EXPECT_TRUE(r) << r.error();
    if (r)
      for (const auto& m : *r) out.push_back(m.content);
    return out;
  }

  testing::TempDir dir;
  AppHub hub;
  BroadcastReceiver<AppEvent> rx = hub.subscribe();
  std::unique_ptr<AgentDb> db;
};

TEST_F(AgentDbTest, creates_lists_and_announces_agents_with_utc_stamps) {
  ASSERT_TRUE(create_agent(*db, hub, "a1", "Mia", "mia", "x.png", "kind", "", "v1"));
  auto list = list_agents(*db);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  const Agent& a = list->front();
  EXPECT_EQ(a.preset_id, "");  // an empty preset stays empty; the default applies only when omitted
  EXPECT_TRUE(std::regex_match(a.created_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << a.created_at;
  EXPECT_EQ(a.created_at, a.updated_at);
  EXPECT_EQ(events(), std::vector<std::string>{R"({"AgentCreated":"a1"})"});
  // The JSON form is checked for key order as well as key names, so reordering the fields breaks
  // this test.
  OJson j = a;
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "nickname", "avatar", "personality", "preset_id", "voice_id",
                                            "created_at", "updated_at"}));
}

TEST_F(AgentDbTest, refuses_a_duplicate_id_and_keeps_the_first_row) {
  agent("a1");
  // Drops the AgentCreated event of the setup, so the check at the end sees only what the refused
  // call did.
  events();
  auto r = create_agent(*db, hub, "a1", "other", "", "", "", "", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "创建 agent 失败: UNIQUE constraint failed: agents.id");
  // The stored name is still the helper's "n-" plus the id, so the second call did not overwrite
  // the row.
  EXPECT_EQ(list_agents(*db)->at(0).name, "n-a1");
  EXPECT_TRUE(events().empty());
}

TEST_F(AgentDbTest, update_of_a_missing_id_names_it_and_publishes_nothing) {
  auto r = update_agent(*db, hub, "ghost", "n", "", "", "", "", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "agent ghost 不存在");
  EXPECT_TRUE(list_agents(*db)->empty());
  EXPECT_TRUE(events().empty());

  agent("a1");
  ASSERT_TRUE(update_agent(*db, hub, "a1", "New", "nn", "", "", "calm", ""));
  EXPECT_EQ(list_agents(*db)->at(0).name, "New");
  // The queue also holds AgentCreated from the setup, hence back() and not a comparison of the
  // whole list.
  EXPECT_EQ(events().back(), R"({"AgentUpdated":"a1"})");
}

TEST_F(AgentDbTest, delete_keeps_messages_with_an_empty_agent_and_always_announces) {
  // A nickname is set here so that the nullopt seen after the delete can only come from the lost
  // agent.
  agent("a1", "nick");
  ASSERT_TRUE(create_room(*db, hub, "r1", "room"));
  msg("a1", "r1", "in room");
  msg("a1", std::nullopt, "private");
  events();
  ASSERT_TRUE(delete_agent(*db, hub, "a1"));
  // Deleting an unknown id succeeds and is announced like a real delete.
  ASSERT_TRUE(delete_agent(*db, hub, "never-was"));
  EXPECT_EQ(events(), (std::vector<std::string>{R"({"AgentDeleted":"a1"})", R"({"AgentDeleted":"never-was"})"}));

  auto room = load_messages(*db, std::nullopt, "r1", 10);
  ASSERT_TRUE(room && room->size() == 1);
  EXPECT_EQ(room->at(0).agent_id, std::nullopt);
  EXPECT_EQ(room->at(0).agent_nickname, std::nullopt);
  EXPECT_EQ(room->at(0).agent_avatar, std::nullopt);
  // The messages survive but no longer carry the id, so a filter on a1 finds none, while the
  // unfiltered load still returns both.
  EXPECT_TRUE(contents(load_messages(*db, "a1", std::nullopt, 10)).empty());
  EXPECT_EQ(contents(load_messages(*db, std::nullopt, std::nullopt, 10)),
            (std::vector<std::string>{"in room", "private"}));
}

TEST_F(AgentDbTest, load_messages_picks_the_tail_by_room_then_agent_then_all) {
  agent("a1", "n1");
  agent("a2");
  ASSERT_TRUE(create_room(*db, hub, "r1", "room"));
  msg("a1", "r1", "a1-room");
  msg("a2", "r1", "a2-room");
  msg("a1", std::nullopt, "a1-private");
  // Has neither agent nor room, so only the unfiltered load can return it.
  msg(std::nullopt, std::nullopt, "nobody");

  struct Case {
    std::optional<std::string> agent, room;
    std::vector<std::string> want;
  } cases[] = {
      {"a1", "r1", {"a1-room", "a2-room"}},  // the room wins; the agent is not applied
      {std::nullopt, "r1", {"a1-room", "a2-room"}},
      {"a1", std::nullopt, {"a1-private"}},  // no room messages
      {std::nullopt, std::nullopt, {"a1-room", "a2-room", "a1-private", "nobody"}},
      {"a2", "", {}},  // an empty room id counts as given
  };
  for (const auto& c : cases)
    EXPECT_EQ(contents(load_messages(*db, c.agent, c.room, 200)), c.want)
        << c.agent.value_or("-") << "/" << c.room.value_or("-");

  // A limit of 1 keeps the newest room message, a2-room with id 2. The agent exists but has no
  // nickname, so the field is "" and not null.
  auto joined = load_messages(*db, std::nullopt, "r1", 1);
  ASSERT_TRUE(joined);
  OJson j = joined->at(0);
  // Finding the text at position 0 makes this a prefix check; the timestamp's value differs from
  // run to run and is left out.
  EXPECT_EQ(json::dump(j).find(R"({"id":2,"agent_id":"a2","agent_nickname":"","agent_avatar":"av-a2","room_id":"r1",)"
                               R"("role":"user","content":"a2-room","timestamp":")"),
            0u)
      << json::dump(j);
}

TEST_F(AgentDbTest, load_messages_returns_the_newest_limit_oldest_first) {
  ASSERT_TRUE(create_room(*db, hub, "r1", "room"));
  // The ids equal the loop counter because the table starts empty, which makes the window below
  // easy to compute.
  for (int i = 1; i <= 250; ++i) ASSERT_EQ(msg(std::nullopt, "r1", std::to_string(i)), i);
  auto r = load_messages(*db, std::nullopt, "r1", 200);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 200u);
  // Of ids 1 to 250 the newest 200 are kept: 250 - 200 + 1 = 51 is the oldest of them and comes
  // first.
  EXPECT_EQ(r->front().id, 51);
  EXPECT_EQ(r->back().id, 250);
  EXPECT_TRUE(contents(load_messages(*db, std::nullopt, "r1", 0)).empty());

  // This limit is 2^63, one more than a signed 64-bit integer can hold, and is refused. The check
  // below uses 2^63 - 1, which still fits and simply returns all 250 rows.
  auto huge = load_messages(*db, std::nullopt, "r1", 9223372036854775808ull);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().rfind("遍历消息失败: ", 0), 0u) << huge.error();
  EXPECT_EQ(load_messages(*db, std::nullopt, "r1", 9223372036854775807ull)->size(), 250u);
}

// The error is a fixed prefix plus SQLite's own constraint message, so rewording the CHECK in the
// schema changes the expected text.
TEST_F(AgentDbTest, save_message_reports_check_and_foreign_key_failures_and_never_reuses_ids) {
  agent("a1");
  struct Case {
    std::optional<std::string> agent, room;
    std::string role, want;
  } cases[] = {
      {"a1", std::nullopt, "bot", "保存消息失败: CHECK constraint failed: role IN ('user','assistant','system')"},
      {"nobody", std::nullopt, "user", "保存消息失败: FOREIGN KEY constraint failed"},
      {std::nullopt, "no-room", "system", "保存消息失败: FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    auto r = save_message(*db, c.agent, c.room, c.role, "x");
    ASSERT_FALSE(r) << c.role;
    EXPECT_EQ(r.error(), c.want);
  }
  // The three refused inserts used up no id, so the first stored message gets 1.
  EXPECT_EQ(msg("a1", std::nullopt, "first"), 1);
  EXPECT_EQ(msg("a1", std::nullopt, "second"), 2);
  {
    // The inner block releases the connection lock before msg() needs it again.
    auto conn = db->lock_conn();
    ASSERT_TRUE((*conn)->exec("DELETE FROM messages WHERE id = 2"));
  }
  // Id 2 was the highest and is gone, yet the next id is 3: a deleted id is not handed out again.
  EXPECT_EQ(msg("a1", std::nullopt, "third"), 3);
}

TEST_F(AgentDbTest, rooms_cascade_keep_member_text_and_report_missing_rows) {
  ASSERT_TRUE(create_room(*db, hub, "r1", "room"));
  EXPECT_EQ(get_room(*db, "r1")->member_ids, "[]");
  // The member list is stored as plain text and not parsed, so even invalid JSON comes back
  // unchanged.
  ASSERT_TRUE(update_room_members(*db, hub, "r1", "not json"));
  EXPECT_EQ(get_room(*db, "r1")->member_ids, "not json");

  auto dup = create_room(*db, hub, "r1", "again");
  EXPECT_EQ(dup.error(), "创建房间失败: UNIQUE constraint failed: rooms.id");
  EXPECT_EQ(get_room(*db, "zz").error(), "查询房间失败: Query returned no rows");
  // Updating a missing room is an error, whereas deleting one, further down, succeeds and is
  // announced.
  EXPECT_EQ(update_room_members(*db, hub, "zz", "[]").error(), "房间 zz 不存在");

  msg(std::nullopt, "r1", "gone with the room");
  events();
  ASSERT_TRUE(delete_room(*db, hub, "r1"));
  ASSERT_TRUE(delete_room(*db, hub, "zz"));
  EXPECT_EQ(events(), (std::vector<std::string>{R"({"RoomChanged":"r1"})", R"({"RoomChanged":"zz"})"}));
  // The message was filed under r1 and went with it. Deleting an agent, in contrast, leaves its
  // messages in place.
  EXPECT_TRUE(contents(load_messages(*db, std::nullopt, std::nullopt, 10)).empty());
  EXPECT_TRUE(list_rooms(*db)->empty());
}

TEST_F(AgentDbTest, delete_agent_messages_removes_room_messages_too) {
  agent("a1");
  agent("a2");
  ASSERT_TRUE(create_room(*db, hub, "r1", "room"));
  msg("a1", "r1", "x");
  msg("a1", std::nullopt, "y");
  msg("a2", std::nullopt, "z");
  // Both of a1's messages go, the private one and the one in the room; only a2's remains.
  ASSERT_TRUE(delete_agent_messages(*db, "a1"));
  EXPECT_EQ(contents(load_messages(*db, std::nullopt, std::nullopt, 10)), std::vector<std::string>{"z"});
}

TEST_F(AgentDbTest, listing_fails_whole_on_a_null_column_and_the_snapshot_counts_zero) {
  agent("a1");
  ASSERT_TRUE(create_room(*db, hub, "r1", "room"));
  EXPECT_EQ(json::dump(agent_db_snapshot(db.get())), R"({"agent_count":1,"room_count":1})");
  // Without a database the snapshot is an empty object, not a pair of zero counts.
  EXPECT_EQ(json::dump(agent_db_snapshot(nullptr)), "{}");
  {
    auto conn = db->lock_conn();
    // Written directly with SQL to get a NULL into voice_id, a column the listing reads as strict
    // text.
    ASSERT_TRUE((*conn)->exec("INSERT INTO agents (id, name, voice_id) VALUES ('a2', 'n', NULL)"));
  }
  auto r = list_agents(*db);
  ASSERT_FALSE(r);
  // Column indexes start at 0, so voice_id, the seventh field after id, name, nickname, avatar,
  // personality and preset_id, is index 6. The valid row a1 is not returned either.
  EXPECT_EQ(r.error(), "解析 agent 列表失败: Invalid column type Null at index: 6, name: voice_id");
  // The failed listing turns into a count of 0, while the room count is unaffected.
  EXPECT_EQ(json::dump(agent_db_snapshot(db.get())), R"({"agent_count":0,"room_count":1})");
}

TEST_F(AgentDbTest, a_poisoned_lock_fails_every_command_with_the_lock_text) {
  try {
    auto conn = db->lock_conn();
    // The guard is destroyed while the exception unwinds, and that is what poisons the lock for
    // all later commands.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(create_agent(*db, hub, "a", "n", "", "", "", "", "").error(), kPoisonedLock);
  EXPECT_EQ(list_agents(*db).error(), kPoisonedLock);
  EXPECT_EQ(save_message(*db, std::nullopt, std::nullopt, "user", "x").error(), kPoisonedLock);
  EXPECT_EQ(init_agent_tables(*db).error(), kPoisonedLock);
  // The snapshot has no error to return, so a poisoned lock shows up as zero counts.
  EXPECT_EQ(json::dump(agent_db_snapshot(db.get())), R"({"agent_count":0,"room_count":0})");
  EXPECT_TRUE(events().empty());
}

TEST(AgentDbOpen, reopening_keeps_rows_and_an_unusable_directory_fails_with_its_text) {
  testing::TempDir dir;
  AppHub hub;
  {
    auto db = open_agent_db(dir.path / "nested" / "dir");
    ASSERT_TRUE(db);
    ASSERT_TRUE(init_agent_tables(**db));
    ASSERT_TRUE(create_agent(**db, hub, "a1", "n", "", "", "", "", ""));
    // SQLite normally removes the -wal file when the last connection closes, so this has to be
    // checked while db is still open.
    EXPECT_TRUE(std::filesystem::exists(dir.path / "nested" / "dir" / "agent.db-wal"));
  }
  {
    auto db = open_agent_db(dir.path / "nested" / "dir");
    ASSERT_TRUE(db);
    // Creating the tables a second time must leave the existing rows alone.
    ASSERT_TRUE(init_agent_tables(**db));
    EXPECT_EQ(list_agents(**db)->size(), 1u);
  }
  std::filesystem::path file = dir.path / "plain-file";
  { std::ofstream(file) << "x"; }
  // The parent is a regular file, so no directory can be created below it. Only the prefix is
  // compared, since the rest of the text comes from the system.
  auto bad = open_agent_db(file / "sub");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("创建数据目录失败: ", 0), 0u) << bad.error();
  // A directory sits where the database file belongs, so the directory step passes and opening the
  // database fails.
  std::filesystem::create_directories(dir.path / "d" / "agent.db");
  auto dir_as_db = open_agent_db(dir.path / "d");
  ASSERT_FALSE(dir_as_db);
  EXPECT_EQ(dir_as_db.error().rfind("打开 agent 数据库失败: ", 0), 0u) << dir_as_db.error();
}

}  // namespace
}  // namespace velq
