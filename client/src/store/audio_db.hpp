// AudioDb: audio.db (the voice-clip library) with its data directory, and the seven clip commands.
// One connection behind a poisonable lock; AudioDb::lock_conn is the only way to it.
// init_audio_tables brings any earlier layout to the current one (see audio_db.cpp).
//
//   auto db = TRY(open_audio_db(data_dir));
//   if (auto r = init_audio_tables(*db); !r) log("[audio-db] init tables: {}", r.error());
//   std::string path = TRY(save_audio_file(*db, "hit.mp3", b64, "csgo", "kill"));
//   std::string url = TRY(get_random_voice(*db, "csgo", "kill"));   // "data:audio/mpeg;base64,..."
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"
#include "store/sqlite.hpp"

namespace velq {

class AudioDb {
 public:
  using Conn = Guarded<sql::Db>::Guard;
  AudioDb(std::filesystem::path data_dir, sql::Db db) : data_dir_(std::move(data_dir)), conn_(std::move(db)) {}
  const std::filesystem::path& data_dir() const { return data_dir_; }
  // The connection under the lock, or "poisoned lock: another task failed inside".
  Result<Conn> lock_conn() { return conn_.lock_checked(); }

 private:
  std::filesystem::path data_dir_;
  Guarded<sql::Db> conn_;
};

struct AudioFile {
  std::int64_t id = 0;
  std::string game, gameevent, original_filename;
  std::int64_t file_size = 0;
  bool enabled = true;
  bool operator==(const AudioFile&) const = default;
};
constexpr auto describe(const AudioFile*) {
  using record::field;
  using F = AudioFile;
  return record::fields<F>("AudioFile", field("id", &F::id), field("game", &F::game), field("gameevent", &F::gameevent),
                           field("original_filename", &F::original_filename), field("file_size", &F::file_size),
                           field("enabled", &F::enabled));
}
inline void to_json(OJson& j, const AudioFile& f) { j = record::write(f); }

// Creates the directory, opens <data_dir>/audio.db (WAL, foreign keys on, 5 s busy wait).
Result<std::unique_ptr<AudioDb>> open_audio_db(const std::filesystem::path& data_dir);
// Whether sqlite_master has a table of that name; "检查表 {} 失败: {}".
Result<bool> table_exists(sql::Db& conn, const std::string& name);
// Creates audio_file and its index, converting the earlier layouts. A second run changes nothing.
Result<void> init_audio_tables(AudioDb& db);

// Command `init_audio_db`: init_audio_tables on the open connection.
Result<void> init_audio_db(AudioDb& db);
// Command `save_audio_file`: stores the bytes once, files the clip; returns the stored file's path.
Result<std::string> save_audio_file(AudioDb& db, const std::string& filename, const std::string& data_base64,
                                    const std::string& game, const std::string& gameevent);
// Command `list_audio_files`: newest first.
Result<std::vector<AudioFile>> list_audio_files(AudioDb& db);
// Command `toggle_audio_file`: "文件不存在" when no row has the id.
Result<void> toggle_audio_file(AudioDb& db, std::int64_t id, bool enabled);
// Command `delete_audio_file`: removes the stored file when no other clip names it.
Result<void> delete_audio_file(AudioDb& db, std::int64_t id);
// Command `play_audio_file`: the clip as a data URL.
Result<std::string> play_audio_file(AudioDb& db, std::int64_t id);
// Command `get_random_voice`: one enabled clip of the pair, uniformly at random; "语音目录为空".
Result<std::string> get_random_voice(AudioDb& db, const std::string& game, const std::string& gameevent);

}  // namespace velq
