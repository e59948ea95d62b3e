// AgentDb: agent.db with the personas ("agents"), chat rooms and messages, and the commands on them.
// One connection behind a poisonable lock; AgentDb::lock_conn is the only way to it. Commands are
// plain functions with typed arguments; those that change agents or rooms publish on the AppHub
// after the lock is released. Records turn into JSON with `OJson j = record;` (their field lists below).
//
//   auto db = TRY(open_agent_db(data_dir));
//   if (auto r = init_agent_tables(*db); !r) log("[agent-db] init tables: {}", r.error());
//   TRY(create_agent(*db, hub, "agent_1", "Mia", "", "", "", "lively", ""));
//   std::int64_t id = TRY(save_message(*db, "agent_1", std::nullopt, "user", "hi"));
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_hub.hpp"
#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"
#include "store/sqlite.hpp"

namespace velq {

class AgentDb {
 public:
  using Conn = Guarded<sql::Db>::Guard;
  explicit AgentDb(sql::Db db) : conn_(std::move(db)) {}
  // The connection under the lock, or "poisoned lock: another task failed inside".
  Result<Conn> lock_conn() { return conn_.lock_checked(); }

 private:
  Guarded<sql::Db> conn_;
};

struct Agent {
  std::string id, name, nickname, avatar, personality, preset_id, voice_id, created_at, updated_at;
  bool operator==(const Agent&) const = default;
};

struct Room {
  std::string id, name, member_ids, created_at;
  bool operator==(const Room&) const = default;
};

struct ChatMessage {
  std::int64_t id = 0;
  std::optional<std::string> agent_id, agent_nickname, agent_avatar, room_id;
  std::string role, content, timestamp;
  bool operator==(const ChatMessage&) const = default;
};

constexpr auto describe(const Agent*) {
  using record::field;
  return record::fields<Agent>("Agent", field("id", &Agent::id), field("name", &Agent::name),
                               field("nickname", &Agent::nickname), field("avatar", &Agent::avatar),
                               field("personality", &Agent::personality), field("preset_id", &Agent::preset_id),
                               field("voice_id", &Agent::voice_id), field("created_at", &Agent::created_at),
                               field("updated_at", &Agent::updated_at));
}
constexpr auto describe(const Room*) {
  using record::field;
  return record::fields<Room>("Room", field("id", &Room::id), field("name", &Room::name),
                              field("member_ids", &Room::member_ids), field("created_at", &Room::created_at));
}
constexpr auto describe(const ChatMessage*) {
  using record::field;
  using M = ChatMessage;
  return record::fields<M>("ChatMessage", field("id", &M::id), field("agent_id", &M::agent_id),
                           field("agent_nickname", &M::agent_nickname), field("agent_avatar", &M::agent_avatar),
                           field("room_id", &M::room_id), field("role", &M::role), field("content", &M::content),
                           field("timestamp", &M::timestamp));
}

inline void to_json(OJson& j, const Agent& a) { j = record::write(a); }
inline void to_json(OJson& j, const Room& r) { j = record::write(r); }
inline void to_json(OJson& j, const ChatMessage& m) { j = record::write(m); }

// Creates the directory, opens agent.db (WAL, foreign keys on, 5 s busy wait).
Result<std::unique_ptr<AgentDb>> open_agent_db(const std::filesystem::path& data_dir);
// CREATE TABLE IF NOT EXISTS agents, rooms, messages; an existing table is left as it is.
Result<void> init_agent_tables(AgentDb& db);

// Command `create_agent`: publishes AgentCreated.
Result<void> create_agent(AgentDb& db, AppHub& hub, const std::string& id, const std::string& name,
                          const std::string& nickname, const std::string& avatar, const std::string& personality,
                          const std::string& preset_id, const std::string& voice_id);
// Command `list_agents`: oldest created_at first; the whole list or one error.
Result<std::vector<Agent>> list_agents(AgentDb& db);
// Command `update_agent`: publishes AgentUpdated; "agent {} 不存在" when no row has the id.
Result<void> update_agent(AgentDb& db, AppHub& hub, const std::string& id, const std::string& name,
                          const std::string& nickname, const std::string& avatar, const std::string& personality,
                          const std::string& preset_id, const std::string& voice_id);
// Command `delete_agent`: publishes AgentDeleted, also for an unknown id; messages keep a NULL agent.
Result<void> delete_agent(AgentDb& db, AppHub& hub, const std::string& id);

// Command `list_rooms`: oldest created_at first; the whole list or one error.
Result<std::vector<Room>> list_rooms(AgentDb& db);
// Command `get_room`.
Result<Room> get_room(AgentDb& db, const std::string& id);
// Command `create_room`: publishes RoomChanged.
Result<void> create_room(AgentDb& db, AppHub& hub, const std::string& id, const std::string& name);
// Command `delete_room`: publishes RoomChanged, also for an unknown id; its messages go with it.
Result<void> delete_room(AgentDb& db, AppHub& hub, const std::string& id);
// Command `update_room_members`: stores member_ids as given; publishes RoomChanged.
Result<void> update_room_members(AgentDb& db, AppHub& hub, const std::string& id, const std::string& member_ids);

// Command `save_message`: returns the new message id.
Result<std::int64_t> save_message(AgentDb& db, const std::optional<std::string>& agent_id,
                                  const std::optional<std::string>& room_id, const std::string& role,
                                  const std::string& content);
// Command `load_messages`: the newest `limit` messages of the room (when given), else of the agent
// outside rooms (when given), else of all; oldest first.
Result<std::vector<ChatMessage>> load_messages(AgentDb& db, const std::optional<std::string>& agent_id,
                                               const std::optional<std::string>& room_id, std::uint64_t limit);
// Command `delete_agent_messages`: every message of the agent, in rooms and outside.
Result<void> delete_agent_messages(AgentDb& db, const std::string& id);

// The "agent_db" state provider: {agent_count, room_count}, a failed listing counting 0;
// an empty object when no AgentDb is registered (db == nullptr).
Json agent_db_snapshot(AgentDb* db);

}  // namespace velq
