/*
 * Wraps a SQLite connection, its prepared statements and a transaction guard, so that handles are
 * freed on scope exit and failures come back as Result text. Db opens the connection and hands out
 * Stmt objects, either owned outright or borrowed from its cache; callers bind, step, then read
 * columns of the current row. Stmt keeps the raw sqlite3 pointer, while Tx keeps a pointer to the
 * Db itself, so a Db must not be moved while a Tx on it is live.
 */
#include "store/sqlite.hpp"

#include <sqlite3.h>

namespace velq::sql {

namespace {
// These words go into bad_column()'s message, which the tests compare literally, as in "Invalid
// column type Null at index: 6".
const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}
std::string msg(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }
}  // namespace

// ---- Stmt ----

Stmt::Stmt(Stmt&& o) noexcept
    : st_(std::exchange(o.st_, nullptr)), db_(std::exchange(o.db_, nullptr)), cached_(o.cached_) {}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    // The current statement goes first; overwriting st_ before this would leak an owned one.
    release();
    st_ = std::exchange(o.st_, nullptr);
    db_ = std::exchange(o.db_, nullptr);
    cached_ = o.cached_;
  }
  return *this;
}

Stmt::~Stmt() { release(); }

void Stmt::release() {
  if (!st_) return;
  // A cached statement belongs to Db::cache_, so finalizing it here would leave the cache with a
  // dangling pointer.
  if (cached_) {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  } else {
    sqlite3_finalize(st_);
  }
  st_ = nullptr;
}

int Stmt::param_count() const { return sqlite3_bind_parameter_count(st_); }

Result<void> Stmt::bind(int i, std::string_view text) {
  if (sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    return Err(msg(db_));
  return {};
}

Result<void> Stmt::bind(int i, std::int64_t v) {
  if (sqlite3_bind_int64(st_, i, v) != SQLITE_OK) return Err(msg(db_));
  return {};
}

Result<void> Stmt::bind(int i, const std::optional<std::string>& text) {
  if (!text) return bind_null(i);
  return bind(i, std::string_view(*text));
}

Result<void> Stmt::bind_null(int i) {
  if (sqlite3_bind_null(st_, i) != SQLITE_OK) return Err(msg(db_));
  return {};
}

Result<bool> Stmt::step() {
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Err(msg(db_));
}

Result<void> Stmt::run() {
  // Rows are stepped over and dropped; the loop ends on SQLITE_DONE or leaves early with the
  // error.
  while (TRY(step())) {
  }
  return {};
}

void Stmt::reset() {
  sqlite3_reset(st_);
  // sqlite3_reset keeps the bindings, so without this a parameter left unbound in the next run
  // would reuse its old value.
  sqlite3_clear_bindings(st_);
}

Result<std::string> Stmt::bad_column(int col) const {
  const char* name = sqlite3_column_name(st_, col);
  return Errf("Invalid column type {} at index: {}, name: {}", type_name(sqlite3_column_type(st_, col)), col,
              name ? name : "");
}

// A column index past the end reads as NULL (SQLite's rule), so the type checks cover it.
Result<std::string> Stmt::text(int col) const {
  // The type is checked before the read, because SQLite leaves it undefined once a value has been
  // converted.
  if (sqlite3_column_type(st_, col) != SQLITE_TEXT) return bad_column(col);
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  // The explicit length keeps text with an embedded NUL whole.
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
}

Result<std::optional<std::string>> Stmt::opt_text(int col) const {
  const int type = sqlite3_column_type(st_, col);
  if (type == SQLITE_NULL) return std::optional<std::string>();
  // bad_column() gives a Result<std::string>, so only its error can be carried over into this
  // result type.
  if (type != SQLITE_TEXT) return Err(bad_column(col).error());
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  return std::optional<std::string>(std::in_place, p, static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
}

Result<std::int64_t> Stmt::int64(int col) const {
  if (sqlite3_column_type(st_, col) != SQLITE_INTEGER) return Err(bad_column(col).error());
  return static_cast<std::int64_t>(sqlite3_column_int64(st_, col));
}

Result<std::string> Stmt::any_text(int col) const {
  if (sqlite3_column_type(st_, col) == SQLITE_NULL) return bad_column(col);
  // SQLite converts in place here: an integer 42 comes out as "42".
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
}

// ---- Db ----

void Db::Finalize::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

Db::Db(Db&& o) noexcept : db_(std::exchange(o.db_, nullptr)), cache_(std::move(o.cache_)) {}

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    cache_ = std::move(o.cache_);
  }
  return *this;
}

Db::~Db() { close(); }

void Db::close() {
  // Handles from cached() must be gone by now, since their release() would touch a statement
  // finalized here.
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Result<Db> Db::open(const std::filesystem::path& file, int busy_ms) {
  sqlite3* h = nullptr;
  // No SQLite mutex per call: every connection here is used only under its owner's lock.
  const int rc =
      sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. It owns the message, so the text is copied
    // before the handle is closed.
    std::string text = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    sqlite3_close_v2(h);
    return Err(std::move(text));
  }
  sqlite3_extended_result_codes(h, 0);
  sqlite3_busy_timeout(h, busy_ms);
  return Db(h);
}

Result<void> Db::exec(const char* batch) {
  char* err = nullptr;
  if (sqlite3_exec(db_, batch, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string text = err ? err : msg(db_);
    sqlite3_free(err);
    return Err(std::move(text));
  }
  return {};
}

Result<Stmt> Db::prepare(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return Err(msg(db_));
  }
  // Text holding only blanks or comments compiles without an error and yields no statement.
  if (!st) return Err("empty statement");
  return Stmt(st, db_, false);
}

Result<Stmt> Db::cached(std::string_view sql) {
  // The key is the exact text, so two spellings of one query take two entries. A failed compile is
  // not stored.
  auto it = cache_.find(std::string(sql));
  if (it == cache_.end()) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(st);
      return Err(msg(db_));
    }
    if (!st) return Err("empty statement");
    it = cache_.emplace(std::string(sql), std::unique_ptr<sqlite3_stmt, Finalize>(st)).first;
  }
  return Stmt(it->second.get(), db_, true);
}

std::int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Db::changes() const { return sqlite3_changes64(db_); }
std::string Db::errmsg() const { return msg(db_); }

// ---- Tx ----

Result<Tx> Tx::begin(Db& db, const char* sql) {
  TRY(db.exec(sql));
  return Tx(&db);
}

Tx::~Tx() {
  if (db_) (void)db_->exec("ROLLBACK");
}

Result<void> Tx::commit() {
  TRY(db_->exec("COMMIT"));
  // Cleared only after COMMIT succeeded, so a failed commit still leaves the destructor to roll
  // back.
  db_ = nullptr;
  return {};
}

}  // namespace velq::sql
