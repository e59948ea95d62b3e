// A thin RAII layer over the SQLite C API: a connection, prepared statements (fresh or cached per
// connection), strict typed column getters and a transaction guard. Every failure is a Result whose
// text is SQLite's own message (sqlite3_errmsg) or, for a column of the wrong kind, ours.
//
//   auto db = TRY(sql::Db::open(dir / "agent.db"));
//   TRY(db.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"));
//   auto st = TRY(db.cached("SELECT name FROM agents WHERE id = ?1"));
//   TRY(st.bind(1, id));
//   while (TRY(st.step())) names.push_back(TRY(st.text(0)));
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace velq::sql {

class Db;

// A prepared statement. A fresh one is finalized on destruction; one borrowed from the
// connection's cache is reset and its bindings cleared instead.
class Stmt {
 public:
  Stmt() = default;
  Stmt(Stmt&& o) noexcept;
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  int param_count() const;
  // Parameters are 1-based, as in the SQL text (?1, ?2, ...).
  Result<void> bind(int i, std::string_view text);
  Result<void> bind(int i, std::int64_t v);
  Result<void> bind(int i, const std::optional<std::string>& text);  // nullopt binds NULL
  Result<void> bind_null(int i);

  // Advances: true when a row is ready, false when done.
  Result<bool> step();
  // Runs a statement that yields no rows (or ignores them) to completion.
  Result<void> run();
  // Makes the statement ready to run again with new bindings.
  void reset();

  // Strict getters: the column must hold that storage class (TEXT / INTEGER), NULL included
  // as an error; the opt_ forms accept NULL as nullopt.
  Result<std::string> text(int col) const;
  Result<std::optional<std::string>> opt_text(int col) const;
  Result<std::int64_t> int64(int col) const;
  // Any non-NULL value read as text (SQLite's conversion rules).
  Result<std::string> any_text(int col) const;

  sqlite3_stmt* raw() const { return st_; }

 private:
  friend class Db;
  Stmt(sqlite3_stmt* st, sqlite3* db, bool cached) : st_(st), db_(db), cached_(cached) {}
  Result<std::string> bad_column(int col) const;
  void release();
  sqlite3_stmt* st_ = nullptr;
  sqlite3* db_ = nullptr;
  bool cached_ = false;
};

// One connection. Movable, not copyable; closes on destruction (cached statements first).
class Db {
 public:
  Db() = default;
  Db(Db&& o) noexcept;
  Db& operator=(Db&& o) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // Read-write, creating a missing file, waiting up to busy_ms on a locked database. The
  // connection has no mutex of its own: use it from one thread at a time (hold it in a Guarded).
  static Result<Db> open(const std::filesystem::path& file, int busy_ms = 5000);

  // Runs a batch of statements separated by ';'. Statements before a failing one stay applied.
  Result<void> exec(const char* batch);
  // A statement prepared for this call only.
  Result<Stmt> prepare(std::string_view sql);
  // A statement kept in the connection's cache, keyed by its text; reset when the handle goes.
  // Only one handle per text may be live at a time.
  Result<Stmt> cached(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  std::string errmsg() const;
  bool is_open() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }
  void close();

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
  struct Finalize {
    void operator()(sqlite3_stmt* s) const;
  };
  std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, Finalize>> cache_;
};

// BEGIN on construction (through begin()), ROLLBACK on destruction unless commit() succeeded.
class Tx {
 public:
  static Result<Tx> begin(Db& db, const char* sql = "BEGIN DEFERRED");
  Tx(Tx&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  Tx& operator=(Tx&&) = delete;
  ~Tx();
  Result<void> commit();

 private:
  explicit Tx(Db* db) : db_(db) {}
  Db* db_;
};

}  // namespace velq::sql
