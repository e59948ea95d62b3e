// Serving files to pages: the embedded page bundle (Brotli entries, decompressed per request) and
// the asset protocol, which reads local files only within the context's scope.
//
//   if (const EmbeddedAsset* a = find_asset(ctx.assets, "/index.html")) html = TRY(decompress(*a));
//   std::string bytes = TRY(read_scoped_file(ctx.asset_scope, data_dir, "/home/u/.local/share/x/tts_cache/a.mp3"));
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/embedded_assets.hpp"

namespace velq::shell {

const EmbeddedAsset* find_asset(EmbeddedAssets assets, std::string_view path);
// The entry's bytes; fails when the stream is corrupt or its size is not the recorded one.
Result<std::string> decompress(const EmbeddedAsset& asset);

// Whether `file` (canonical) lies inside one of the scope patterns, with $APPDATA standing for
// `app_data` (canonicalised). "dir/**" takes everything below dir, "dir/*" its direct children,
// anything else names one file. Containment is compared component by component.
bool in_asset_scope(const std::vector<std::string>& scope, const std::filesystem::path& app_data,
                    const std::filesystem::path& file);

// Reads a file for the asset protocol: the path is canonicalised (it must exist; links are
// resolved), must lie within the scope and be a regular file. Errors: "asset not found",
// "path outside the asset scope", "not a regular file", "asset unreadable".
Result<std::string> read_scoped_file(const std::vector<std::string>& scope, const std::filesystem::path& app_data,
                                     std::string_view requested);

}  // namespace velq::shell
