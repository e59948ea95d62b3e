// The Linux installer: accepts only a Windows Installer database, reads its File table with libmsi for
// the progress total, extracts the files with msiextract (which parses the package and runs none of its
// code) into a staging folder beside the program folder, checks that every path stays inside it, then
// moves the files over the program folder's as one transaction (install_journal.hpp): a failed or
// interrupted install leaves the old folder. The package's install folder stands for the program folder. Answers 0,
// 1620 (not an installer database) or 1603 (any other failure). Progress goes through the registered handler as
// installer messages.
//
//   MsiStandIn msi("/opt/tessarine");
//   install_package(pid, dir / "update.msi", state, msi);
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "install_journal.hpp"
#include "installer.hpp"

namespace velq::updater {

class MsiStandIn : public MsiApi {
 public:
  // `program_dir`: the folder the package's files replace (the main program's folder).
  // `msiextract`: the extraction tool, found on PATH unless given.
  explicit MsiStandIn(std::filesystem::path program_dir, std::filesystem::path msiextract = "msiextract");

  std::uint32_t set_internal_ui(std::uint32_t level) override;
  InstallUiHandler set_external_ui(InstallUiHandler handler, std::uint32_t mask, void* context) override;
  ResultCode install_product(const std::filesystem::path& package, std::u16string_view command_line) override;

  // Where the reason of a failed install is written ("安装失败: <reason>"), e.g. the updater's log.
  void set_log(std::function<void(const std::string&)> log) { log_ = std::move(log); }
  // Called before each rename of the file moves (tests stop a run there).
  void set_rename_hook(RenameHook hook) { rename_hook_ = std::move(hook); }

  // Why the last install failed (for tests and diagnosis; never shown to users).
  const std::string& last_error() const { return last_error_; }

 private:
  void send_progress(const std::string& text);
  std::filesystem::path program_dir_;
  std::filesystem::path msiextract_;
  std::uint32_t ui_level_ = 5;
  InstallUiHandler handler_ = nullptr;
  std::uint32_t mask_ = 0;
  void* context_ = nullptr;
  std::string last_error_;
  std::function<void(const std::string&)> log_;
  RenameHook rename_hook_;
};

}  // namespace velq::updater
