// Provider keys kept in the desktop's Secret Service (libsecret), by (task, source id).
//
//   TRY(keys::provider_key_set("chat", "src-1", key));
//   std::optional<std::string> k = TRY(keys::provider_key_get("chat", "src-1"));   // nullopt: no key
//
// Every call blocks on D-Bus: callers run them off the main thread (the commands are asynchronous).
// A missing session bus or Secret Service, no default collection or a locked one all fail with
// kKeyStoreUnavailable, never with "no key". A key that could not be stored is still held in this
// process's memory (the set fails all the same): gets answer it for the rest of the run, from any
// window, until it is deleted or stored. Keys are never logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velq::keys {

inline constexpr std::string_view kKeyStoreUnavailable = "系统密钥服务不可用";

Result<void> provider_key_set(const std::string& task, const std::string& id, const std::string& key);
Result<std::optional<std::string>> provider_key_get(const std::string& task, const std::string& id);
Result<void> provider_key_delete(const std::string& task, const std::string& id);

}  // namespace velq::keys
