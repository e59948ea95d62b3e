// qwen_tts_synthesize: one text to speech through DashScope's duplex WebSocket inference
// (run-task, then continue-task and finish-task once the service reports "task-started"; binary
// messages carry the audio until "task-finished"). The audio is stored in tts_cache under the app
// data directory, where files last written more than an hour ago are pruned after each store.
// Every failure is the call's error. Blocking; call it from a worker.
//
//   auto r = qwen_tts_synthesize(req, app_data_dir, SpeechServices{});
//   if (!r) reject(r.error()); else resolve(json::dump(record::write(*r)));
#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "speech/tts/speech_requests.hpp"
#include "speech/tts/speech_services.hpp"

namespace velq::tts {

Result<QwenTTSSynthesizeResponse> qwen_tts_synthesize(const QwenTTSSynthesizeRequest& request,
                                                      const std::filesystem::path& app_data_dir,
                                                      const SpeechServices& services);

// The model used when the request names none.
std::string model_for_voice(std::string_view voice);

// The three task messages (keys in ascending order).
struct TaskParams {
  std::string task_id;
  std::string model;
  std::string voice;
  float speed = 1.0f;
  std::string format;
  std::uint32_t sample_rate = 24000;
};
std::string run_task_message(const TaskParams& p);
std::string continue_task_message(const TaskParams& p, std::string_view text);
std::string finish_task_message(const TaskParams& p);

inline constexpr std::chrono::seconds kCacheRetention{3600};

// Writes the audio to tts_cache/{uuid}.{format} under the app data directory, then prunes every
// non-folder entry last written before now minus the retention. Returns the file's path.
Result<std::string> save_tts_audio(const std::filesystem::path& app_data_dir, std::span<const std::uint8_t> audio,
                                   std::string_view format);
// Deletes the entries of `dir` (folders excepted) last written strictly before `cutoff`; errors are passed over.
void prune_cache(const std::filesystem::path& dir, std::chrono::system_clock::time_point cutoff);

}  // namespace velq::tts
