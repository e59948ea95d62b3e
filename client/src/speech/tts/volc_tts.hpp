// volc_tts_synthesize: one text to speech through Volcengine's one-way HTTP synthesis. The reply
// body is a sequence of JSON lines carrying Base64 audio chunks; they are decoded, joined and returned
// as Base64. Every failure is reported inside the result record. Blocking; call it from a worker.
//
//   auto req = TRY(decode_request_arg<VolcTTSSynthesizeRequest>(args, "volc_tts_synthesize"));
//   VolcTTSSynthesizeResponse r = volc_tts_synthesize(req, SpeechServices{});
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "speech/tts/speech_requests.hpp"
#include "speech/tts/speech_services.hpp"

namespace velq::tts {

VolcTTSSynthesizeResponse volc_tts_synthesize(const VolcTTSSynthesizeRequest& request, const SpeechServices& services);

// The body sent for these parameters (keys in ascending order).
std::string volc_request_body(std::string_view speaker, std::string_view format, std::uint32_t sample_rate,
                              std::string_view text);
// The audio carried by a successful reply body, or the failure text.
Result<std::vector<std::uint8_t>> parse_volc_reply(std::string_view body);
// One audio chunk: standard padded, standard unpadded, then URL-safe padded Base64; nothing if none fits.
std::optional<std::vector<std::uint8_t>> decode_audio_chunk(std::string_view chunk);

}  // namespace velq::tts
