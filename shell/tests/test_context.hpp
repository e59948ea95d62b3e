// Test helper: an AppContext over the application's capability file.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <ostream>

#include "shell/context.hpp"
#include "shell/shell.hpp"

namespace velq::shell {
// Readable failures for replies.
inline void PrintTo(const Reply& r, std::ostream* os) {
  const char* k = r.kind == Reply::Kind::Json ? "json" : r.kind == Reply::Kind::Bytes ? "bytes" : "error";
  *os << k << " " << (r.kind == Reply::Kind::Bytes ? std::to_string(r.bytes.size()) + " bytes" : r.text);
}
}  // namespace velq::shell

namespace velq::shell::test_support {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
inline std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline AppContext capability_context() {
  AppContext ctx;
  ctx.identifier = "com.example.shelltest";
  ctx.product_name = "Shell Test";
  ctx.version = "2.7.1";
  ctx.asset_scope = {"$APPDATA/tts_cache/**", "$APPDATA/gift-assets/**"};
  // A parse failure is not reported here: the context then keeps its default-constructed
  // permissions, so a test that sees unexpected permission results should look at the capability
  // file first.
  auto perms = PermissionSet::from_json(read_text(VELQ_CAPABILITIES_FILE));
  if (perms) ctx.permissions = std::move(*perms);
  return ctx;
}

}  // namespace velq::shell::test_support
