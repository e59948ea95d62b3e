// The client's application context: identity and version, the asset-protocol scope, the permission
// set of the four windows and the embedded page bundle. The identity file and the capability file
// (client/web/context/) are compiled in, so the pages and the back end share one source of truth.
//
//   shell::AppContext ctx = TRY(velq::build_app_context());
#pragma once

#include "base/result.hpp"
#include "shell/context.hpp"

namespace velq {

Result<shell::AppContext> build_app_context();

// The program's version text ("2.7.1").
const char* app_version();

}  // namespace velq
