/*
 * Turns a settings record into a script that defines one frozen global, with the record written in
 * as a JavaScript object literal.
 */
#include "shell/page_settings.hpp"

#include <fmt/format.h>

namespace velq::shell {

std::string page_settings_script(const PageSettings& settings) {
  if (!settings.is_object() || settings.empty()) return {};
  // ASCII-only JSON is a valid script literal (no U+2028/U+2029 left inside strings).
  const std::string literal = settings.dump(-1, ' ', true, Json::error_handler_t::replace);
  // Doubled braces are literal ones for fmt. The `in window` test makes a second run a no-op,
  // where redefining a non-configurable property would throw.
  return fmt::format(
      "(() => {{\n"
      "  if (window.top !== window || location.origin !== 'velq://localhost' || '{0}' in window) return;\n"
      "  const s = {1};\n"
      "  Object.defineProperty(window, '{0}', {{ value: Object.freeze(s), writable: false, configurable: false, "
      "enumerable: false }});\n"
      "}})();\n",
      kPageSettingsGlobal, literal);
}

}  // namespace velq::shell
