// libFuzzer target for the update manifest, version lists and the package address rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/update_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto m = velq::update::parse_latest_json(in)) {
    (void)velq::update::version_newer(m->version, "2.7.1");
    if (m->platforms && m->platforms->is_object()) {
      auto p = m->platforms->find("windows-x86_64");
      if (p != m->platforms->end() && p->is_object()) {
        auto url = p->find("url");
        if (url != p->end() && url->is_string()) {
          auto ok = velq::update::check_package_address(url->get<std::string>(), "files.test");
          // What the rule trusts must itself stay trusted after normalisation.
          if (ok && !velq::update::check_package_address(ok->href(), "files.test")) std::abort();
        }
      }
    }
  }
  (void)velq::update::parse_version_numbers(in);
  if (auto ok = velq::update::check_package_address(in, "files.test"))
    if (!velq::update::check_package_address(ok->href(), "files.test")) std::abort();
  return 0;
}
