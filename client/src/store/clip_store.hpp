// The content-addressed clip store below the voice-clip library: every clip's bytes lie once in
// <data_dir>/downloads/.store/<sha256 hex>.mp3. Files appear whole (temporary file + rename) and
// are never rewritten. Only a 64-character lower-case hex digest names a store file; any other
// text is refused, so a stored row can never point outside the store.
//
//   std::string digest = clip_content_hash(bytes);
//   auto path = TRY(clip_store_path(data_dir, digest));
//   TRY(write_if_absent(path, bytes));
//   std::string url = TRY(read_clip_data_url(data_dir, digest));   // "data:audio/mpeg;base64,..."
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velq {

// SHA-256 as 64 lower-case hex digits.
std::string clip_content_hash(std::span<const std::uint8_t> bytes);
// Exactly 64 characters of [0-9a-f].
bool is_clip_digest(std::string_view digest);
// Creates the store directory, returns its file for the digest. A text that is not a digest is
// answered with "存储文件缺失: {}" and nothing is created.
Result<std::filesystem::path> clip_store_path(const std::filesystem::path& data_dir, std::string_view digest);
// Writes the bytes when nothing exists at the path (through a temporary file beside it that is
// renamed into place); leaves anything already there untouched. "写入存储文件失败: {}".
Result<void> write_if_absent(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// The stored clip as "data:audio/mpeg;base64,{}": "存储文件缺失: {}" (the digest), "读取: {}".
Result<std::string> read_clip_data_url(const std::filesystem::path& data_dir, std::string_view digest);

// The whole file, or the file system's error text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace velq
