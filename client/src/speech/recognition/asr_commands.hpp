// Speech recognition commands: plain functions over the ASR SidecarManager that the command table
// binds one to one. asr_recognize takes the call's body as the bridge hands it: raw bytes are the
// recorded audio (a WAV file), a JSON value is refused.
//
//   std::string text = TRY(asr_recognize(*asr, paths, CommandBody(std::move(wav_bytes))));
//   Json models = TRY(check_asr_model(paths));      // {"models":[...], "ready":true}
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "speech/models/model_files.hpp"
#include "speech/sidecar/sidecar_manager.hpp"

namespace velq {

// A command's body: named arguments as JSON, or raw bytes.
using CommandBody = std::variant<Json, std::vector<std::uint8_t>>;

// "expected raw bytes" for a JSON body; otherwise the bytes go unchanged to the sidecar.
Result<std::string> asr_recognize(AsrManager& state, const SpeechPaths& app, const CommandBody& body);
Result<std::string> asr_recognize_bytes(AsrManager& state, const SpeechPaths& app, std::span<const std::uint8_t> audio);

// The speech models' readiness (keys in byte order, as always sent).
struct AsrModelCheck {
  std::vector<ModelFileStatus> models;
  bool ready = false;
};
constexpr auto describe(const AsrModelCheck*) {
  using record::field;
  return record::fields<AsrModelCheck>("AsrModelCheck", field("models", &AsrModelCheck::models),
                                       field("ready", &AsrModelCheck::ready));
}

// Fails only when a folder cannot be resolved.
Result<AsrModelCheck> check_asr_model(const SpeechPaths& app);

Result<void> start_asr(AsrManager& state, const SpeechPaths& app);
SidecarStatus get_asr_status(AsrManager& state);
void kill_asr(AsrManager& state);

}  // namespace velq
