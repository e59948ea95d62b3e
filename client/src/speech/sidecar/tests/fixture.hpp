// Test fixture for the speech area: a private temp tree with an app data folder, a resource
// folder and model files: a script for the scripted sidecars, or well-formed model files for the
// shipped ones; stderr capture.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "speech/models/model_files.hpp"
#include "testing/files.hpp"

namespace velq::testing {

namespace fs = std::filesystem;

class TempTree {
 public:
  TempTree() : dir_("velq-speech") {
    fs::create_directories(app_data());
    fs::create_directories(resources());
  }
  fs::path root() const { return dir_.path(); }
  fs::path app_data() const { return root() / "data"; }
  fs::path resources() const { return root() / "res"; }
  fs::path asr_dir() const { return app_data() / "asr-models/sense-voice-small"; }
  fs::path ocr_dir() const { return app_data() / "ocr-models"; }

  static void write(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // A small well-formed ONNX model: IR version 8, producer name, opset 13, a named empty graph.
  static std::string onnx_model() {
    return std::string("\x08\x08\x12\x0ftessarine-tests\x3a\x06\x12\x04test\x42\x02\x10\x0d", 31);
  }
  // Every ASR model file; the first one holds the script (empty: well-formed models).
  void asr_models(const std::string& script) {
    write(asr_dir() / "model.int8.onnx", script.empty() ? onnx_model() : "FAKE\n" + script);
    write(asr_dir() / "tokens.txt", "<blk> 0\n▁的 1\n");
  }
  void ocr_models(const std::string& script) {
    write(ocr_dir() / "pp-ocrv6_medium_det.onnx", script.empty() ? onnx_model() : "FAKE\n" + script);
    write(ocr_dir() / "pp-ocrv6_medium_rec.onnx", onnx_model());
    write(ocr_dir() / "ppocrv6_dict.txt", "的\n一\n是\n");
  }
  SpeechPaths paths(fs::path program_dir = VELQ_SIDECAR_DIR) const {
    return SpeechPaths::fixed(std::move(program_dir), app_data(), resources());
  }

 private:
  fakes::TempDir dir_;
};

// Sends fd 2 to a file for the fixture's life.
class StderrCapture {
 public:
  StderrCapture() {
    std::string tmpl = (fs::temp_directory_path() / "velq-stderr-XXXXXX").string();
    int fd = ::mkstemp(tmpl.data());
    path_ = tmpl;
    saved_ = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() {
    ::dup2(saved_, 2);
    ::close(saved_);
    fs::remove(path_);
  }
  std::string text() const { return fakes::read_file(path_); }
  // Waits (bounded) until the text holds what.
  bool wait_for(const std::string& what) const {
    for (int i = 0; i < 500; ++i) {
      if (text().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  fs::path path_;
  int saved_ = -1;
};

// Polls cond until it holds, for at most 30 s.
template <class F>
bool eventually(F cond) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace velq::testing
