// Shared frame loop and model checks of the recognition sidecars (asr-server, ocr-server).
// A sidecar writes one JSON start-up frame, then answers each request frame with one reply
// {ok, text, error} until a zero-length frame or the end of its input.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace velq::sidecar {

// Parsed "--key value" arguments; exactly the expected keys, each once.
Result<std::map<std::string, std::string>> parse_args(int argc, char** argv, const std::vector<std::string>& keys);

// The model files a sidecar is given must be what their names say: an ONNX model (a protobuf
// ModelProto with its IR version and graph, ending on a field boundary) or a UTF-8 text file.
// The failure text names the file and what is wrong with it.
Result<void> check_onnx_model(const std::string& path);
Result<void> check_text_file(const std::string& path);

// The next request on `in`; nullopt on the close signal or the end of input. A request longer
// than frame::kRequestMax is answered on `out` with an error reply and its body is dropped
// unread, so the stream stays in step and memory stays bounded.
Result<std::optional<std::vector<std::uint8_t>>> next_request(int in, int out);

// Runs the request loop with a recogniser: the recognised text or an error message.
using Recognise = std::function<Result<std::string>(std::span<const std::uint8_t>)>;
int serve(const OJson& startup, const Recognise& recognise);

}  // namespace velq::sidecar
