/*
 * Stores agents, rooms and chat messages in one SQLite file and publishes hub events when agents
 * or rooms change. Row-changing commands mostly go through run_change, fixed listings through
 * list_rows and message reads through query_messages; each command takes the connection lock for
 * its own duration. open_agent_db must come first, then init_agent_tables, since the statements
 * expect the tables to exist. SQL texts are constants whose numbered parameters must match the
 * order in which the callers pass their values.
 */
#include "store/agent_db.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <variant>

namespace velq {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS agents ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "nickname TEXT NOT NULL DEFAULT '', "
    "avatar TEXT NOT NULL DEFAULT '', "
    "personality TEXT NOT NULL DEFAULT '', "
    "preset_id TEXT NOT NULL DEFAULT 'lively', "
    "voice_id TEXT DEFAULT '', "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')));"
    "CREATE TABLE IF NOT EXISTS rooms ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "member_ids TEXT NOT NULL DEFAULT '[]', "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')));"
    "CREATE TABLE IF NOT EXISTS messages ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "agent_id TEXT, "
    "room_id TEXT, "
    "role TEXT NOT NULL CHECK(role IN ('user','assistant','system')), "
    "content TEXT NOT NULL, "
    "timestamp TEXT NOT NULL DEFAULT (datetime('now')), "
    "FOREIGN KEY (agent_id) REFERENCES agents(id) ON DELETE SET NULL, "
    "FOREIGN KEY (room_id) REFERENCES rooms(id) ON DELETE CASCADE);";

// created_at and updated_at are left to their column defaults, so both start at the time of the
// insert.
constexpr const char* kInsertAgent =
    "INSERT INTO agents (id, name, nickname, avatar, personality, preset_id, voice_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kListAgents =
    "SELECT id, name, nickname, avatar, personality, preset_id, voice_id, created_at, updated_at FROM agents "
    "ORDER BY created_at";
// The id is ?1 although it stands last in the text, so update_agent can pass its arguments in the
// same order as create_agent.
constexpr const char* kUpdateAgent =
    "UPDATE agents SET name=?2, nickname=?3, avatar=?4, personality=?5, preset_id=?6, voice_id=?7, "
    "updated_at=datetime('now') WHERE id=?1";
constexpr const char* kDeleteAgent = "DELETE FROM agents WHERE id = ?1";

constexpr const char* kListRooms = "SELECT id, name, member_ids, created_at FROM rooms ORDER BY created_at";
constexpr const char* kGetRoom = "SELECT id, name, member_ids, created_at FROM rooms WHERE id = ?1";
constexpr const char* kCreateRoom = "INSERT INTO rooms (id, name) VALUES (?1, ?2)";
constexpr const char* kDeleteRoom = "DELETE FROM rooms WHERE id = ?1";
constexpr const char* kUpdateMembers = "UPDATE rooms SET member_ids = ?2 WHERE id = ?1";

constexpr const char* kInsertMessage =
    "INSERT INTO messages (agent_id, room_id, role, content) VALUES (?1, ?2, ?3, ?4)";
// Shared by the three load queries; its column order is what the fill lambda in query_messages
// reads by index. The LEFT JOIN keeps messages whose agent_id is NULL, with nickname and avatar
// then NULL too. Both come from the current agents row, so a renamed agent shows its new nickname
// on old messages.
#define VELQ_MESSAGES_HEAD                                                                     \
  "SELECT m.id, m.agent_id, a.nickname, a.avatar, m.room_id, m.role, m.content, m.timestamp\n" \
  "FROM messages m\n"                                                                          \
  "LEFT JOIN agents a ON m.agent_id = a.id"
constexpr const char* kLoadByRoom = VELQ_MESSAGES_HEAD " WHERE m.room_id = ?1 ORDER BY m.id DESC LIMIT ?2";
// Messages the agent wrote in rooms are left out here. Once an agent is deleted, its messages
// outside rooms match neither this query nor kLoadByRoom, and only kLoadAll still returns them.
constexpr const char* kLoadByAgent =
    VELQ_MESSAGES_HEAD " WHERE m.agent_id = ?1 AND m.room_id IS NULL ORDER BY m.id DESC LIMIT ?2";
constexpr const char* kLoadAll = VELQ_MESSAGES_HEAD " ORDER BY m.id DESC LIMIT ?1";
#undef VELQ_MESSAGES_HEAD
constexpr const char* kDeleteAgentMessages = "DELETE FROM messages WHERE agent_id = ?1";

// Binds text parameters 1..n in order.
template <class... S>
Result<void> bind_texts(sql::Stmt& st, const S&... s) {
  int i = 0;
  // The fold runs left to right and stops binding at the first failure, because r then holds the
  // error and is passed along unchanged. ++i is evaluated only when a bind takes place, giving
  // indices 1, 2, 3 and so on.
  Result<void> r;
  ((r = r ? st.bind(++i, std::string_view(s)) : r), ...);
  return r;
}

// A statement that changes rows: lock, run, return the number of changed rows.
template <class... S>
Result<std::int64_t> run_change(AgentDb& db, const char* sql_text, const char* lead, const S&... params) {
  // The guard lives until this function returns, so callers emit their hub events with the lock
  // already released. A lock error is returned without the lead text; later errors carry it.
  auto conn = TRY(db.lock_conn());
  auto fail = [&](const std::string& e) { return Errf("{}{}", lead, e); };
  auto st = conn->cached(sql_text);
  if (!st) return fail(st.error());
  if (auto r = bind_texts(*st, params...); !r) return fail(r.error());
  if (auto r = st->run(); !r) return fail(r.error());
  // Read under the same lock as the statement, so another thread's change cannot replace the
  // count.
  return conn->changes();
}

Result<Agent> agent_from_row(const sql::Stmt& st) {
  Agent a;
  // The order must match the column list of kListAgents, since position i in this array receives
  // column i.
  std::string* fields[] = {&a.id,        &a.name,     &a.nickname,   &a.avatar,    &a.personality,
                           &a.preset_id, &a.voice_id, &a.created_at, &a.updated_at};
  for (int i = 0; i < 9; ++i) *fields[i] = TRY(st.text(i));
  return a;
}

Result<Room> room_from_row(const sql::Stmt& st) {
  return Room{TRY(st.text(0)), TRY(st.text(1)), TRY(st.text(2)), TRY(st.text(3))};
}

// Fixed-text listing: the three stages report their own lead text; never a partial list.
template <class T, class Map>
Result<std::vector<T>> list_rows(AgentDb& db, const char* sql_text, const char* prepare_lead, const char* param_lead,
                                 const char* row_lead, Map map) {
  auto conn = TRY(db.lock_conn());
  auto st = conn->cached(sql_text);
  if (!st) return Errf("{}{}", prepare_lead, st.error());
  // A listing binds nothing, so a text with placeholders is refused here instead of running with
  // unbound parameters.
  if (st->param_count() != 0)
    return Errf("{}Wrong number of parameters passed to query. Got 0, needed {}", param_lead, st->param_count());
  std::vector<T> out;
  for (;;) {
    auto more = st->step();
    if (!more) return Errf("{}{}", row_lead, more.error());
    if (!*more) break;
    auto row = map(*st);
    if (!row) return Errf("{}{}", row_lead, row.error());
    out.push_back(std::move(*row));
  }
  return out;
}

using Param = std::variant<std::string, std::uint64_t>;

// Runs one of the load queries on a connection the caller has already locked. The params vector
// fills ?1, ?2 and so on by position, and its size must equal the statement's parameter count.
// Errors before the first step and errors while reading rows carry different lead texts.
Result<std::vector<ChatMessage>> query_messages(sql::Db& conn, const char* sql_text, const std::vector<Param>& params) {
  auto st = conn.cached(sql_text);
  if (!st) return Errf("准备查询失败: {}", st.error());
  if (st->param_count() != static_cast<int>(params.size()))
    return Errf("遍历消息失败: Wrong number of parameters passed to query. Got {}, needed {}", params.size(),
                st->param_count());
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int idx = static_cast<int>(i) + 1;
    Result<void> r;
    if (const auto* s = std::get_if<std::string>(&params[i])) {
      r = st->bind(idx, std::string_view(*s));
    } else {
      const std::uint64_t v = std::get<std::uint64_t>(params[i]);
      // SQLite integers are signed 64-bit. A limit of 9223372036854775808 would wrap to a negative
      // number, and SQLite reads a negative LIMIT as no limit, so it is reported as an error.
      if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        r = Errf("integer {} out of range for a 64-bit signed parameter", v);
      else
        r = st->bind(idx, static_cast<std::int64_t>(v));
    }
    if (!r) return Errf("遍历消息失败: {}", r.error());
  }
  // Each row is read straight into its slot; a bad row fails the whole call.
  auto fill = [](const sql::Stmt& s, ChatMessage& m) -> Result<void> {
    m.id = TRY(s.int64(0));
    m.agent_id = TRY(s.opt_text(1));
    m.agent_nickname = TRY(s.opt_text(2));
    m.agent_avatar = TRY(s.opt_text(3));
    m.room_id = TRY(s.opt_text(4));
    m.role = TRY(s.text(5));
    m.content = TRY(s.text(6));
    m.timestamp = TRY(s.text(7));
    return {};
  };
  std::vector<ChatMessage> out;
  for (;;) {
    auto more = st->step();
    if (!more) return Errf("解析消息失败: {}", more.error());
    if (!*more) break;
    if (auto r = fill(*st, out.emplace_back()); !r) return Errf("解析消息失败: {}", r.error());
  }
  // The queries sort newest first so that LIMIT keeps the latest rows. With ids 1 to 5 and limit 2
  // they yield 5, 4, and the reversal returns 4, 5.
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

Result<std::unique_ptr<AgentDb>> open_agent_db(const fs::path& data_dir) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return Errf("创建数据目录失败: {}", ec.message());
  auto db = sql::Db::open(data_dir / "agent.db");
  if (!db) return Errf("打开 agent 数据库失败: {}", db.error());
  // foreign_keys is a per-connection setting, so it has to be switched on at every open. Without
  // it the ON DELETE actions in the schema would not run.
  if (auto r = db->exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !r) {
    db->close();
    return Errf("初始化 agent 数据库失败: {}", r.error());
  }
  return std::make_unique<AgentDb>(std::move(*db));
}

Result<void> init_agent_tables(AgentDb& db) {
  auto conn = TRY(db.lock_conn());
  if (auto r = conn->exec(kSchema); !r) return Errf("建表失败: {}", r.error());
  return {};
}

Result<void> create_agent(AgentDb& db, AppHub& hub, const std::string& id, const std::string& name,
                          const std::string& nickname, const std::string& avatar, const std::string& personality,
                          const std::string& preset_id, const std::string& voice_id) {
  TRY(run_change(db, kInsertAgent, "创建 agent 失败: ", id, name, nickname, avatar, personality, preset_id, voice_id));
  hub.emit(ev::AgentCreated{id});
  return {};
}

Result<std::vector<Agent>> list_agents(AgentDb& db) {
  return list_rows<Agent>(db, kListAgents,
                          "查询 agent 列表失败: ", "遍历 agent 列表失败: ", "解析 agent 列表失败: ", agent_from_row);
}

Result<void> update_agent(AgentDb& db, AppHub& hub, const std::string& id, const std::string& name,
                          const std::string& nickname, const std::string& avatar, const std::string& personality,
                          const std::string& preset_id, const std::string& voice_id) {
  const auto changed = TRY(
      run_change(db, kUpdateAgent, "更新 agent 失败: ", id, name, nickname, avatar, personality, preset_id, voice_id));
  // SQLite counts the rows matched by the WHERE clause even when the new values equal the old
  // ones, so 0 means that the id does not exist.
  if (changed == 0) return Errf("agent {} 不存在", id);
  hub.emit(ev::AgentUpdated{id});
  return {};
}

Result<void> delete_agent(AgentDb& db, AppHub& hub, const std::string& id) {
  TRY(run_change(db, kDeleteAgent, "删除 agent 失败: ", id));
  hub.emit(ev::AgentDeleted{id});
  return {};
}

Result<std::vector<Room>> list_rooms(AgentDb& db) {
  return list_rows<Room>(db, kListRooms,
                         "查询房间列表失败: ", "遍历房间列表失败: ", "解析房间列表失败: ", room_from_row);
}

Result<Room> get_room(AgentDb& db, const std::string& id) {
  auto conn = TRY(db.lock_conn());
  // The lambda gathers the errors of all query stages so that one lead text can be put before
  // them. An unknown id is an error here, not an empty result.
  auto found = [&]() -> Result<Room> {
    auto st = TRY(conn->cached(kGetRoom));
    TRY(st.bind(1, std::string_view(id)));
    if (!TRY(st.step())) return Err("Query returned no rows");
    return room_from_row(st);
  }();
  if (!found) return Errf("查询房间失败: {}", found.error());
  return found;
}

Result<void> create_room(AgentDb& db, AppHub& hub, const std::string& id, const std::string& name) {
  TRY(run_change(db, kCreateRoom, "创建房间失败: ", id, name));
  hub.emit(ev::RoomChanged{id});
  return {};
}

Result<void> delete_room(AgentDb& db, AppHub& hub, const std::string& id) {
  TRY(run_change(db, kDeleteRoom, "删除房间失败: ", id));
  hub.emit(ev::RoomChanged{id});
  return {};
}

Result<void> update_room_members(AgentDb& db, AppHub& hub, const std::string& id, const std::string& member_ids) {
  const auto changed = TRY(run_change(db, kUpdateMembers, "更新房间成员失败: ", id, member_ids));
  // As in update_agent, 0 means an unknown id; no event is published then.
  if (changed == 0) return Errf("房间 {} 不存在", id);
  hub.emit(ev::RoomChanged{id});
  return {};
}

Result<std::int64_t> save_message(AgentDb& db, const std::optional<std::string>& agent_id,
                                  const std::optional<std::string>& room_id, const std::string& role,
                                  const std::string& content) {
  auto conn = TRY(db.lock_conn());
  // Fails when a given agent or room id has no row, through the foreign keys, or when the role is
  // outside the schema's CHECK list. The new row id is read while the lock is still held, so it
  // cannot belong to another thread's insert.
  auto inserted = [&]() -> Result<std::int64_t> {
    auto st = TRY(conn->cached(kInsertMessage));
    TRY(st.bind(1, agent_id));
    TRY(st.bind(2, room_id));
    TRY(st.bind(3, std::string_view(role)));
    TRY(st.bind(4, std::string_view(content)));
    TRY(st.run());
    return conn->last_insert_rowid();
  }();
  if (!inserted) return Errf("保存消息失败: {}", inserted.error());
  return inserted;
}

Result<std::vector<ChatMessage>> load_messages(AgentDb& db, const std::optional<std::string>& agent_id,
                                               const std::optional<std::string>& room_id, std::uint64_t limit) {
  auto conn = TRY(db.lock_conn());
  // A room takes precedence: when both ids are given, agent_id is ignored and messages of all
  // members are returned.
  if (room_id) return query_messages(*conn, kLoadByRoom, {*room_id, limit});
  if (agent_id) return query_messages(*conn, kLoadByAgent, {*agent_id, limit});
  return query_messages(*conn, kLoadAll, {limit});
}

Result<void> delete_agent_messages(AgentDb& db, const std::string& id) {
  TRY(run_change(db, kDeleteAgentMessages, "删除消息失败: ", id));
  return {};
}

Json agent_db_snapshot(AgentDb* db) {
  Json out = Json::object();
  if (!db) return out;
  // The two listings lock separately, so a change made between them can show in one count and not
  // in the other.
  const auto agents = list_agents(*db);
  const auto rooms = list_rooms(*db);
  out["agent_count"] = agents ? agents->size() : 0;
  out["room_count"] = rooms ? rooms->size() : 0;
  return out;
}

}  // namespace velq
