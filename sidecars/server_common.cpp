/*
 * Surrounds a recogniser with strict argument parsing, checks that the model files are intact, and
 * the request loop. The loop in serve sends the start-up frame, then takes requests from
 * next_request on descriptor 0 and answers on descriptor 1, so standard output carries frames and
 * diagnostics go to standard error. Failures travel as Result values until serve turns them into
 * an exit status.
 */
#include "server_common.hpp"

#include <cstdio>
#include <fstream>

#include "base/unicode.hpp"
#include "speech/sidecar/frame.hpp"

namespace velq::sidecar {

// Walks argv in pairs after the program name, so "--model a.onnx" is stored under "model". A value
// is taken as it stands, even when it starts with dashes.
Result<std::map<std::string, std::string>> parse_args(int argc, char** argv, const std::vector<std::string>& keys) {
  std::map<std::string, std::string> out;
  for (int i = 1; i < argc; i += 2) {
    std::string key = argv[i];
    bool known = false;
    for (const auto& k : keys) known = known || key == "--" + k;
    if (!known) return Errf("unknown argument: {}", key);
    if (i + 1 >= argc) return Errf("missing value for {}", key);
    // emplace refuses a key that is already present, which is how a repeat is caught.
    if (!out.emplace(key.substr(2), argv[i + 1]).second) return Errf("repeated argument: {}", key);
  }
  for (const auto& k : keys)
    if (!out.contains(k)) return Errf("missing argument: --{}", k);
  return out;
}

namespace {

// A base-128 varint as protobuf writes it (at most ten bytes).
std::optional<std::uint64_t> read_varint(std::istream& in) {
  std::uint64_t v = 0;
  // Seven bits a byte, lowest group first: AC 02 gives 0x2C + (2 << 7) = 300. The bound of 70 ends
  // the loop after ten bytes.
  for (int shift = 0; shift < 70; shift += 7) {
    int c = in.get();
    if (c == EOF) return std::nullopt;
    v |= std::uint64_t(c & 0x7F) << shift;
    if (!(c & 0x80)) return v;
  }
  return std::nullopt;
}

// Reads the top-level fields and jumps over their contents. A tag byte of 0x3A is 58: field 58 >>
// 3 = 7, wire type 58 & 7 = 2, which is the graph.
Result<void> walk_model_proto(std::istream& in, std::uint64_t size) {
  if (size == 0) return Err("empty file");
  bool ir_version = false, graph = false;
  while (in.peek() != EOF) {
    auto tag = read_varint(in);
    if (!tag) return Err("cut inside a field tag");
    const std::uint64_t field = *tag >> 3, wire = *tag & 7;
    if (field == 0) return Err("field number 0");
    std::uint64_t skip = 0;
    switch (wire) {
      case 0:
        if (!read_varint(in)) return Errf("cut inside field {}", field);
        if (field == 1) ir_version = true;
        break;
      case 1: skip = 8; break;
      case 2: {
        auto len = read_varint(in);
        if (!len) return Errf("cut inside the length of field {}", field);
        skip = *len;
        if (field == 7) graph = true;
        break;
      }
      case 5: skip = 4; break;
      default: return Errf("wire type {} in field {}", wire, field);
    }
    const auto at = static_cast<std::uint64_t>(in.tellg());
    // Compared by subtraction, because at + skip could wrap around for a huge declared length.
    if (skip > size - at) return Errf("field {} runs past the end of the file", field);
    in.seekg(static_cast<std::streamoff>(at + skip));
  }
  if (!ir_version) return Err("no IR version");
  if (!graph) return Err("no graph");
  return {};
}

}  // namespace

Result<void> check_onnx_model(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return Errf("model file not readable: {}", path);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  in.seekg(0);
  if (auto ok = walk_model_proto(in, size); !ok) return Errf("not an ONNX model: {} ({})", path, ok.error());
  return {};
}

Result<void> check_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Errf("model file not readable: {}", path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.empty()) return Errf("not a text file: {} (empty file)", path);
  // NUL is valid UTF-8, so it needs a test of its own.
  if (text.find('\0') != std::string::npos || !unicode::valid_utf8(text))
    return Errf("not a text file: {} (not UTF-8 text)", path);
  return {};
}

Result<std::optional<std::vector<std::uint8_t>>> next_request(int in, int out) {
  using Request = std::optional<std::vector<std::uint8_t>>;
  for (;;) {
    auto len = TRY(frame::read_request_length(in));
    if (!len || *len == 0) return Request{};
    if (*len > frame::kRequestMax) {
      TRY(frame::write_json(out, frame::reply_error(frame::request_too_large(*len))));
      // Without this the rest of the body would be read as the next length.
      TRY(frame::discard(in, *len));
      continue;
    }
    std::vector<std::uint8_t> body(*len);
    TRY(frame::read_exact(in, body));
    return Request(std::move(body));
  }
}

int serve(const OJson& startup, const Recognise& recognise) {
  if (!frame::write_json(1, startup)) return 1;
  for (;;) {
    auto req = next_request(0, 1);
    if (!req) {
      std::fprintf(stderr, "read request: %s\n", req.error().c_str());
      return 1;
    }
    if (!*req) return 0;
    // A recogniser failure goes out as an error reply and the loop carries on; a broken stream
    // ends it with 1.
    auto text = recognise(**req);
    auto sent = frame::write_json(1, text ? frame::reply_ok(*text) : frame::reply_error(text.error()));
    if (!sent) {
      std::fprintf(stderr, "write reply: %s\n", sent.error().c_str());
      return 1;
    }
  }
}

}  // namespace velq::sidecar
