// The model download's HTTP client on net::HttpClient: connect within 30 s, 600 s per whole
// request, proxies from the environment, redirects followed. Body bytes are handed on in chunks
// of 256 KiB (the last one shorter), so a large model makes hundreds of progress events, not the
// tens of thousands that 16 KiB TLS records would.
//
//   ModelDownloadDeps deps = standard_download_deps();          // production
//   deps.make_fetcher = http_model_fetcher({.extra_ca_file = ca, .connect_to = {...}});  // tests
#pragma once

#include <cstddef>

#include "net/seam.hpp"
#include "speech/models/model_download.hpp"
#include "speech/models/model_fetch.hpp"

namespace velq {

inline constexpr std::size_t kDownloadChunk = 256 * 1024;

MakeModelFetcher http_model_fetcher(net::HttpSeam seam = {});
ModelDownloadDeps standard_download_deps();

}  // namespace velq
