/*
 * Builds the application context from JSON compiled into the program, then adds the permission set
 * and the page bundle; the first failure returns an error, never a half-filled context.
 */
#include "app_context.hpp"

#include "base/json.hpp"
#include "context_files.hpp"

velq::shell::EmbeddedAssets velq_embedded_assets();

namespace velq {

const char* app_version() { return VELQ_APP_VERSION; }

Result<shell::AppContext> build_app_context() {
  const Json app = TRY(json::parse(kAppJson));
  shell::AppContext ctx;
  // `at` and `get` throw on a missing key or wrong type; the catch turns that into an error
  // result.
  try {
    ctx.identifier = app.at("identifier").get<std::string>();
    ctx.product_name = app.at("product_name").get<std::string>();
    ctx.version = app.at("version").get<std::string>();
    ctx.asset_scope = app.at("asset_scope").get<std::vector<std::string>>();
  } catch (const std::exception& e) {
    return Errf("app.json: {}", e.what());
  }
  if (ctx.version != VELQ_APP_VERSION) return Errf("app.json version {} differs from the build's", ctx.version);
  ctx.permissions = TRY(shell::PermissionSet::from_json(kCapabilitiesJson));
  ctx.assets = velq_embedded_assets();
  return ctx;
}

}  // namespace velq
