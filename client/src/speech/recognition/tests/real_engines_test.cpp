// The stand-in sidecars with their real engines: Tesseract (chi_sim + eng) and PocketSphinx.
// Inputs are made at test time with ImageMagick (a CJK font) and espeak-ng + sox.
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "fixture.hpp"
#include "speech/recognition/asr_commands.hpp"
#include "speech/recognition/ocr_commands.hpp"
#include "testing/files.hpp"

namespace velq {
namespace {

using testing::TempTree;

// True when the command exits with status 0. It goes through the shell, which is what makes the
// built-in "command -v" and the output redirection work.
bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The engine may put blanks between characters or break lines, so the tests compare text without
// them. Removing single bytes is fine in UTF-8, where space and newline never occur inside a
// longer character.
std::string without_blanks(std::string s) {
  std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
  return s;
}

TEST(RealEngines, ocr_server_reads_chinese_text_from_a_jpeg) {
  if (!run("command -v convert")) GTEST_SKIP() << "ImageMagick convert not installed";
  TempTree tree;
  tree.ocr_models("");
  fs::path jpeg = tree.root() / "region.jpg";
  ASSERT_TRUE(
      run("convert -size 360x80 xc:white -font Noto-Sans-CJK-SC -pointsize 40 -fill black -gravity center "
          "-annotate +0+0 '语音测试 击杀' -quality 90 " +
          jpeg.string()));
  auto bytes = fakes::read_bytes(jpeg);
  ASSERT_FALSE(bytes.empty());
  OcrManager ocr;
  SpeechPaths paths = tree.paths();
  // Encoded because the command takes Base64; it decodes the text again before the request.
  auto text = ocr_recognize(ocr, paths, base64::encode(bytes));
  ASSERT_TRUE(text) << text.error();
  EXPECT_NE(without_blanks(*text).find("语音测试"), std::string::npos) << *text;
  EXPECT_NE(without_blanks(*text).find("击杀"), std::string::npos) << *text;
  // Not an image: the engine's failure comes back as the sidecar's.
  EXPECT_EQ(ocr_recognize(ocr, paths, base64::encode("not an image")), Err("ocr-server failed: image decode failed"));
  kill_ocr(ocr);
}

TEST(RealEngines, asr_server_transcribes_english_speech_from_a_wav) {
  // Both tools are needed to make the input, so the test is skipped, not failed, when either is
  // absent.
  if (!run("command -v espeak-ng") || !run("command -v sox")) GTEST_SKIP() << "espeak-ng or sox not installed";
  TempTree tree;
  tree.asr_models("");
  fs::path raw = tree.root() / "raw.wav", wav = tree.root() / "speech.wav";
  ASSERT_TRUE(run("espeak-ng -v en-us -s 150 -w " + raw.string() + " 'one two three four five'"));
  // Converts the speech to 16 kHz, mono, 16 bits, and adds 0.3 seconds of silence at each end.
  ASSERT_TRUE(run("sox " + raw.string() + " -r 16000 -c 1 -b 16 " + wav.string() + " pad 0.3 0.3"));
  AsrManager asr;
  SpeechPaths paths = tree.paths();
  auto text = asr_recognize(asr, paths, CommandBody(fakes::read_bytes(wav)));
  ASSERT_TRUE(text) << text.error();
  // Only the last three of the five spoken words are required, which leaves room for recognition
  // errors at the start.
  EXPECT_NE(text->find("three four five"), std::string::npos) << *text;
  // Audio in another format is refused by the sidecar.
  ASSERT_TRUE(run("sox " + raw.string() + " -r 8000 -c 1 -b 16 " + wav.string()));
  // The same path now holds an 8 kHz version, still mono and 16 bits. Only the start of the error
  // is compared, as the sidecar adds its own details after it.
  auto wrong = asr_recognize(asr, paths, CommandBody(fakes::read_bytes(wav)));
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("asr-server failed: unsupported WAV")) << wrong.error();
  kill_asr(asr);
}

}  // namespace
}  // namespace velq
