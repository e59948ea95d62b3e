// The installation layer: the Windows Installer's calls, constants and progress messages as an interface
// (MsiApi), the external progress handler that turns progress messages into the window's 75-100 %, and
// install_package, which waits for the main program to end, pauses and installs.
//
// Implementations: MsiStandIn (msi_standin.hpp, installs a package's files into the program folder) and
// ScriptedMsi (scripted_msi.hpp, for tests: plays scripted messages from its own thread).
//
//   MsiStandIn msi(program_dir);
//   ResultCode r = install_package(pid, dir / "update.msi", state, msi);
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "progress.hpp"

namespace velq::updater {

inline constexpr std::uint32_t INSTALLUILEVEL_NONE = 2;

inline constexpr std::uint32_t INSTALLMESSAGE_FATALEXIT = 0x00000000;
inline constexpr std::uint32_t INSTALLMESSAGE_ERROR = 0x01000000;
inline constexpr std::uint32_t INSTALLMESSAGE_WARNING = 0x02000000;
inline constexpr std::uint32_t INSTALLMESSAGE_ACTIONSTART = 0x08000000;
inline constexpr std::uint32_t INSTALLMESSAGE_PROGRESS = 0x0A000000;

inline constexpr std::uint32_t INSTALLLOGMODE_FATALEXIT = 1u << 0;
inline constexpr std::uint32_t INSTALLLOGMODE_ERROR = 1u << 1;
inline constexpr std::uint32_t INSTALLLOGMODE_WARNING = 1u << 2;
inline constexpr std::uint32_t INSTALLLOGMODE_PROGRESS = 1u << 10;

inline constexpr std::uint32_t kInstallMessageMask =
    INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR | INSTALLLOGMODE_WARNING | INSTALLLOGMODE_PROGRESS;
inline constexpr std::u16string_view kInstallCommandLine = u"REBOOT=ReallySuppress";

// INSTALLUI_HANDLERW: context, message type, UTF-16 message text (may be null).
using InstallUiHandler = int (*)(void* context, std::uint32_t message_type, const char16_t* message);

class MsiApi {
 public:
  virtual ~MsiApi() = default;
  // MsiSetInternalUI (no window): returns the previous level.
  virtual std::uint32_t set_internal_ui(std::uint32_t level) = 0;
  // MsiSetExternalUIW: installs the handler with its message mask and context, returns the previous one.
  virtual InstallUiHandler set_external_ui(InstallUiHandler handler, std::uint32_t mask, void* context) = 0;
  // MsiInstallProductW: the installer's result code.
  virtual ResultCode install_product(const std::filesystem::path& package, std::u16string_view command_line) = 0;
};

// Fields 0..4 of a progress message text ("1: 2 2: 500 3: 0"); absent where not given or unreadable.
std::array<std::optional<std::uint64_t>, 5> parse_progress_fields(std::string_view text);

// The external handler; `context` is the run's ProgressState. Always returns 0.
int msi_progress_handler(void* context, std::uint32_t message_type, const char16_t* message);

// Waits until the process `pid` has ended; returns at once when it does not exist or cannot be watched.
void wait_for_process(std::uint32_t pid);

// Waits for `pid`, pauses, installs through `msi` and sets the final stage and percentage.
ResultCode install_package(std::uint32_t pid, const std::filesystem::path& installer, ProgressState& state, MsiApi& msi,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(1500));

}  // namespace velq::updater
