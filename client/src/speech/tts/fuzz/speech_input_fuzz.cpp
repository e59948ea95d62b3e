// libFuzzer target: outside input of the cloud speech commands. The bytes serve as a command's raw
// arguments (all four request decoders), as a Volcengine reply body and as an error reply body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "speech/tts/speech_requests.hpp"
#include "speech/tts/volc_tts.hpp"

using namespace velq::tts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)decode_request_arg<VolcTTSSynthesizeRequest>(text, "volc_tts_synthesize");
  (void)decode_request_arg<QwenTTSSynthesizeRequest>(text, "qwen_tts_synthesize");
  (void)decode_request_arg<QwenVoiceEnrollRequest>(text, "qwen_voice_enroll");
  (void)decode_request_arg<QwenVoiceDeleteRequest>(text, "qwen_voice_delete");
  (void)decode_volc_tts_request(text);
  (void)parse_volc_reply(text);
  (void)reply_error_text(500, text);
  (void)check_key_transport(text);
  return 0;
}
