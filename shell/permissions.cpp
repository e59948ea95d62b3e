/*
 * Loads a capability file into a PermissionSet and answers questions against it. from_json stops
 * at the first error it meets, so a caller gets a complete set or none. check decides by window
 * label and command name, while url_allowed and spawn_target look only at the scopes. Those scopes
 * are gathered from all entries into lists for the whole set and are not tied to the windows of
 * the entry that carried them.
 */
#include "shell/permissions.hpp"
#include "base/ascii.hpp"

#include <algorithm>

namespace velq::shell {

namespace {

Result<std::vector<std::string>> strings_at(const Json& obj, const char* key) {
  std::vector<std::string> out;
  auto it = obj.find(key);
  // A missing field is an empty list, not an error. A permission without `commands` or `windows`
  // therefore loads but grants nothing.
  if (it == obj.end()) return out;
  if (!it->is_array()) return Errf("capability field `{}` must be a list", key);
  for (const auto& v : *it) {
    if (!v.is_string()) return Errf("capability field `{}` must hold texts", key);
    out.push_back(v.get<std::string>());
  }
  return out;
}

using ascii::lower;

bool contains(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

bool split_plugin_name(std::string_view name, std::string_view& facility, std::string_view& command) {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) return false;
  auto rest = name.substr(prefix.size());
  // The first bar separates, so later bars stay in the command: "plugin:a|b|c" gives "a" and
  // "b|c". Both outputs are already written when an empty half makes the result false.
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  facility = rest.substr(0, bar);
  command = rest.substr(bar + 1);
  return !facility.empty() && !command.empty();
}

Result<PermissionSet> PermissionSet::from_json(std::string_view text) {
  Json doc = TRY(json::parse(text));
  if (!doc.is_object()) return Err("capability file must be a JSON object");
  PermissionSet set;
  set.windows_ = TRY(strings_at(doc, "windows"));
  // Without this field the set keeps its default of true, so pages that are not local are refused.
  if (auto it = doc.find("local_only"); it != doc.end()) {
    if (!it->is_boolean()) return Err("capability field `local_only` must be a boolean");
    set.local_only_ = it->get<bool>();
  }
  auto perms = doc.find("permissions");
  if (perms == doc.end() || !perms->is_array()) return Err("capability file needs a `permissions` list");
  for (const auto& p : *perms) {
    if (!p.is_object() || !p.contains("facility") || !p["facility"].is_string())
      return Err("every permission needs a `facility` text");
    Permission e;
    e.facility = p["facility"].get<std::string>();
    e.commands = TRY(strings_at(p, "commands"));
    e.windows = TRY(strings_at(p, "windows"));
    if (auto sc = p.find("scope"); sc != p.end() && sc->is_object()) {
      auto schemes = TRY(strings_at(*sc, "url_schemes"));
      for (auto& s : schemes) {
        // Schemes are stored in lower case because url_allowed lowers only the URL's side before
        // comparing.
        std::transform(s.begin(), s.end(), s.begin(), lower);
        set.url_schemes_.push_back(std::move(s));
      }
      if (auto sp = sc->find("spawn"); sp != sc->end() && sp->is_array()) {
        for (const auto& t : *sp) {
          if (!t.is_object() || !t.contains("name") || !t["name"].is_string())
            return Err("every spawn target needs a `name` text");
          SpawnTarget st;
          st.name = t["name"].get<std::string>();
          st.sidecar = t.value("sidecar", false);
          // Only a literal true opens the arguments; a list or any other value under `args` leaves
          // them closed.
          st.any_args = t.contains("args") && t["args"].is_boolean() && t["args"].get<bool>();
          set.spawn_.push_back(std::move(st));
        }
      }
    }
    set.entries_.push_back(std::move(e));
  }
  return set;
}

Result<void> PermissionSet::check(std::string_view label, std::string_view command, bool local_page) const {
  std::string_view facility, cmd;
  if (!command.starts_with("plugin:")) return {};
  if (!split_plugin_name(command, facility, cmd)) return Errf("{} not allowed: malformed facility command", command);
  if (local_only_ && !local_page) return Errf("{} not allowed: the calling page is not local", command);
  for (const auto& e : entries_) {
    // One entry must match on all three points; a command from one entry and a window from another
    // do not add up to a grant.
    if (e.facility == facility && contains(e.commands, cmd) && contains(e.windows, label)) return {};
  }
  return Errf("{} not allowed on window `{}`", command, label);
}

bool PermissionSet::url_allowed(std::string_view url) const {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme(url.substr(0, colon));
  for (char c : scheme) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), lower);
  return contains(url_schemes_, scheme);
}

// The pointer leads into the set's own list, so it holds only while the set lives unchanged. With
// duplicate names the first one wins.
const SpawnTarget* PermissionSet::spawn_target(std::string_view name) const {
  for (const auto& t : spawn_)
    if (t.name == name) return &t;
  return nullptr;
}

}  // namespace velq::shell
