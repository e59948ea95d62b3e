// A scripted installer for tests: install_product plays its messages through the registered handler
// from a thread of its own (as the Windows Installer may), then answers the chosen result code. It
// records what the caller set so tests can check the call sequence.
//
//   ScriptedMsi msi({{INSTALLMESSAGE_PROGRESS, u"1: 0 2: 1000 3: 0 4: 0"}}, 3010);
//   install_package(pid, path, state, msi, 0ms);
//   msi.calls();   // {"internal_ui 2", "external_ui mask=1031", "install REBOOT=ReallySuppress", "external_ui mask=0"}
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "installer.hpp"

namespace velq::updater {

class ScriptedMsi : public MsiApi {
 public:
  struct Message {
    std::uint32_t type = INSTALLMESSAGE_PROGRESS;
    std::u16string text;
  };
  ScriptedMsi(std::vector<Message> script, ResultCode result) : script_(std::move(script)), result_(result) {}

  std::uint32_t set_internal_ui(std::uint32_t level) override;
  InstallUiHandler set_external_ui(InstallUiHandler handler, std::uint32_t mask, void* context) override;
  ResultCode install_product(const std::filesystem::path& package, std::u16string_view command_line) override;

  std::vector<std::string> calls() const;
  // Percentages seen right after each message was handled.
  std::vector<int> percents_after_each() const;

 private:
  std::vector<Message> script_;
  ResultCode result_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<int> percents_;
  InstallUiHandler handler_ = nullptr;
  std::uint32_t mask_ = 0;
  void* context_ = nullptr;
};

// Builds a ScriptedMsi from a test description: "<result>[;<type hex>=<text>]..." (';' separated).
std::unique_ptr<ScriptedMsi> scripted_msi_from_text(std::string_view description);

}  // namespace velq::updater
