// qwen_voice_enroll / qwen_voice_delete: create a cloned voice from a reference recording's URL, or
// delete one by id, through DashScope's voice-customization interface (one HTTPS POST each).
// A refused input or an unsuccessful status comes back in the result record; a transport failure is
// the call's error. Blocking; call them from a worker.
//
//   auto r = qwen_voice_enroll(req, SpeechServices{});
//   if (!r) reject(r.error()); else resolve(json::dump(record::write(*r)));   // r->voice_id on success
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "speech/tts/speech_requests.hpp"
#include "speech/tts/speech_services.hpp"

namespace velq::tts {

Result<QwenVoiceEnrollResponse> qwen_voice_enroll(const QwenVoiceEnrollRequest& request,
                                                  const SpeechServices& services);
Result<QwenVoiceDeleteResponse> qwen_voice_delete(const QwenVoiceDeleteRequest& request,
                                                  const SpeechServices& services);

// The trimmed endpoint when given; else https://{workspace}{suffix}{path}; else the default origin and path.
std::string customization_url(const std::optional<std::string>& workspace, const std::optional<std::string>& endpoint,
                              const SpeechServices& services);

std::string enroll_body(const QwenVoiceEnrollRequest& request);
std::string delete_body(const QwenVoiceDeleteRequest& request);

}  // namespace velq::tts
