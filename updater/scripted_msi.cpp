/*
 * Stands in for the installer by recording the calls made to it and replaying a prepared list of
 * messages. The handler and context last set by set_external_ui are used by install_product, so
 * they must be registered first for the messages to have an effect. A text form of result and
 * messages can be parsed into such an object.
 */
#include "scripted_msi.hpp"

#include <thread>

#include <fmt/format.h>

namespace velq::updater {

std::uint32_t ScriptedMsi::set_internal_ui(std::uint32_t level) {
  std::lock_guard lock(mutex_);
  calls_.push_back(fmt::format("internal_ui {}", level));
  return 5;
}

InstallUiHandler ScriptedMsi::set_external_ui(InstallUiHandler handler, std::uint32_t mask, void* context) {
  std::lock_guard lock(mutex_);
  calls_.push_back(fmt::format("external_ui mask={}{}", mask, handler ? "" : " none"));
  InstallUiHandler previous = handler_;
  handler_ = handler;
  mask_ = mask;
  context_ = context;
  return previous;
}

ResultCode ScriptedMsi::install_product(const std::filesystem::path&, std::u16string_view command_line) {
  std::string cmd;
  // Characters outside ASCII are recorded as '?', which keeps the call log printable.
  for (char16_t c : command_line) cmd += c < 0x80 ? char(c) : '?';
  InstallUiHandler handler;
  void* context;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("install " + cmd);
    // Copied under the lock and used after its release: the player thread takes the same mutex, so
    // holding it through the join would deadlock.
    handler = handler_;
    context = context_;
  }
  std::thread player([&] {
    for (const auto& m : script_) {
      if (handler) handler(context, m.type, m.text.c_str());
      // A context that is not null is read as a ProgressState, so callers must register that type.
      if (auto* st = static_cast<ProgressState*>(context)) {
        std::lock_guard lock(mutex_);
        percents_.push_back(st->percent.load());
      }
    }
  });
  // The join makes the call block like a real installation and keeps the captured references
  // valid.
  player.join();
  return result_;
}

std::vector<std::string> ScriptedMsi::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<int> ScriptedMsi::percents_after_each() const {
  std::lock_guard lock(mutex_);
  return percents_;
}

std::unique_ptr<ScriptedMsi> scripted_msi_from_text(std::string_view d) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t semi = d.find(';', start);
    // An empty description still gives one empty part, so parts[0] exists and the result is 0.
    parts.push_back(d.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  ResultCode result = 0;
  // Characters other than digits are skipped: "3010" builds 3, 30, 301, 3010.
  for (char c : parts[0])
    if (c >= '0' && c <= '9') result = result * 10 + ResultCode(c - '0');
  std::vector<ScriptedMsi::Message> script;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::size_t eq = parts[i].find('=');
    if (eq == std::string_view::npos) continue;
    ScriptedMsi::Message m;
    // The type is hexadecimal; text that does not start with a number makes stoul throw.
    m.type = std::uint32_t(std::stoul(std::string(parts[i].substr(0, eq)), nullptr, 16));
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended.
    for (char c : parts[i].substr(eq + 1)) m.text += char16_t(static_cast<unsigned char>(c));
    script.push_back(std::move(m));
  }
  return std::make_unique<ScriptedMsi>(std::move(script), result);
}

}  // namespace velq::updater
