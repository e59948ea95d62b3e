// AppContext: what the shell needs to know about the application it runs, handed to the backend
// when the application is built. It carries no product code: identity, version, the asset-protocol
// scope, the permission set (loaded from data) and the embedded page bundle.
//
//   AppContext ctx{.identifier = "org.example.app", .product_name = "Example", .version = "1.0.0",
//                  .asset_scope = {"$APPDATA/cache/**"},
//                  .permissions = TRY(PermissionSet::from_json(text)),
//                  .assets = EmbeddedAssets{table}};
#pragma once

#include <string>
#include <vector>

#include "shell/embedded_assets.hpp"
#include "shell/permissions.hpp"

namespace velq::shell {

struct AppContext {
  std::string identifier;    // names the app data directory
  std::string product_name;  // display name
  std::string version;       // answered by plugin:app|version
  // Files the pages may read through the asset protocol: "$APPDATA/<dir>/**" patterns
  // ($APPDATA = the app data directory).
  std::vector<std::string> asset_scope;
  PermissionSet permissions;
  // The launch-at-login command line (program first); empty: the running executable.
  std::vector<std::string> autostart_command;
  EmbeddedAssets assets;
};

}  // namespace velq::shell
