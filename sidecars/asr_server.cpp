// asr-server: speech recognition over the frame protocol, on PocketSphinx (US English model).
// Usage: asr-server --model FILE --tokens FILE --language zh --provider directml
// The model files must be an ONNX model and a text token list; the recognition itself runs on
// PocketSphinx's own model. Requests are WAV files (16-bit PCM, mono, 16 kHz); replies carry the text.
#include <pocketsphinx.h>

#include <cstdio>
#include <string>

#include "server_common.hpp"
#include "wav.hpp"

using namespace velq;

int main(int argc, char** argv) {
  auto args = sidecar::parse_args(argc, argv, {"model", "tokens", "language", "provider"});
  if (!args) {
    std::fprintf(stderr, "%s\n", args.error().c_str());
    return 2;
  }
  for (auto ok : {sidecar::check_onnx_model(args->at("model")), sidecar::check_text_file(args->at("tokens"))}) {
    if (!ok) {
      std::fprintf(stderr, "%s\n", ok.error().c_str());
      return 2;
    }
  }

  const std::string dir = VELQ_POCKETSPHINX_MODELDIR;
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (dir + "/en-us/en-us").c_str(), "-lm",
                                 (dir + "/en-us/en-us.lm.bin").c_str(), "-dict",
                                 (dir + "/en-us/cmudict-en-us.dict").c_str(), "-logfn", "/dev/null", nullptr);
  ps_decoder_t* ps = config ? ps_init(config) : nullptr;
  if (!ps) {
    std::fprintf(stderr, "pocketsphinx init failed (%s)\n", dir.c_str());
    return 1;
  }
  std::fprintf(stderr, "pocketsphinx en-us loaded (requested language: %s)\n", args->at("language").c_str());

  OJson startup{{"ready", true}, {"engine", "pocketsphinx"}, {"language", "en-us"}};
  int rc = sidecar::serve(startup, [&](std::span<const std::uint8_t> audio) -> Result<std::string> {
    auto pcm = TRY(wav::pcm16_mono_16k(audio));
    if (ps_start_utt(ps) < 0) return Err("decoder start failed");
    if (!pcm.empty() && ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, TRUE) < 0) {
      ps_end_utt(ps);
      return Err("decoder failed");
    }
    ps_end_utt(ps);
    std::int32_t score = 0;
    const char* hyp = ps_get_hyp(ps, &score);
    return std::string(hyp ? hyp : "");
  });
  ps_free(ps);
  cmd_ln_free_r(config);
  return rc;
}
