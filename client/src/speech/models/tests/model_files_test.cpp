/*
 * Checks how the model lookup picks a folder and how the check words its error, using real files
 * in a temporary tree. Each test writes a chosen subset of a set's files under app data or
 * resources and compares the folder or text returned. File contents do not matter, only which
 * files exist.
 */
#include "speech/models/model_files.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace velq {
namespace {

using testing::TempTree;

TEST(ModelFiles, the_check_lists_only_files_missing_from_app_data_in_set_order) {
  TempTree tree;
  // This is the middle file of the set, so the expected text must join the first and third in set
  // order.
  TempTree::write(tree.ocr_dir() / "pp-ocrv6_medium_rec.onnx", "r");
  EXPECT_EQ(
      check_models(ocr_models(), tree.paths()),
      Err("ocr-server.exe 模型未下载（缺失: pp-ocrv6_medium_det.onnx, ppocrv6_dict.txt）。请前往设置页下载模型。"));
}

TEST(ModelFiles, speech_models_may_come_from_the_resource_folder_but_never_mixed) {
  TempTree tree;
  fs::path res = tree.resources() / "asr-models/sense-voice-small";
  TempTree::write(res / "model.int8.onnx", "m");
  TempTree::write(tree.asr_dir() / "tokens.txt", "t");
  // One file in each folder: no folder is complete, and the text names the app-data gap.
  EXPECT_EQ(check_models(asr_models(), tree.paths()),
            Err("asr-server.exe 模型未下载（缺失: model.int8.onnx）。请前往设置页下载模型。"));
  TempTree::write(res / "tokens.txt", "t");
  EXPECT_EQ(check_models(asr_models(), tree.paths()), res);
  // App data wins once it is complete, even with empty files (no size check).
  TempTree::write(tree.asr_dir() / "model.int8.onnx", "");
  EXPECT_EQ(check_models(asr_models(), tree.paths()), tree.asr_dir());
}

TEST(ModelFiles, ocr_models_are_looked_for_under_app_data_only) {
  TempTree tree;
  for (const auto& f : ocr_models().files) TempTree::write(tree.resources() / "ocr-models" / f.file, "x");
  SpeechPaths p = tree.paths();
  // Makes any use of the resource folder visible: a lookup that depended on this resolver would
  // return its error instead of succeeding.
  p.resource_dir = []() -> Result<fs::path> { return Err("not asked"); };
  auto where = lookup_models(ocr_models(), p);
  ASSERT_TRUE(where);
  EXPECT_FALSE(where->found);
  EXPECT_EQ(where->app_dir, tree.ocr_dir());
}

TEST(ModelFiles, urls_join_the_storage_origin_and_the_file_path) {
  // The URL uses the storage path, which here has a folder in front of the file name. The OCR
  // files lie at the root of the storage.
  EXPECT_EQ(model_url(asr_models().files[1], "https://files.test"), "https://files.test/sense-voice-small/tokens.txt");
  EXPECT_EQ(model_url(ocr_models().files[2], "https://files.test"), "https://files.test/ppocrv6_dict.txt");
}

}  // namespace
}  // namespace velq
