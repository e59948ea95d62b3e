// Desktop facilities of the GTK backend: the tray icon (an item of our own exported over D-Bus
// when a StatusNotifier watcher owns org.kde.StatusNotifierWatcher on the session bus, see
// tray_sni.hpp; a GtkStatusIcon otherwise) and global shortcuts over keybinder (X11 key grabs;
// presses go to the registering page's channel).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "shell/router.hpp"
#include "shell/shell.hpp"

namespace velq::shell::gtk {

class TrayHandle {
 public:
  virtual ~TrayHandle() = default;
  // Whether a host shows the icon now.
  virtual bool shown() = 0;
};

// Builds the tray icon on the main thread; `identifier` names the item for the host.
Result<std::unique_ptr<TrayHandle>> make_tray(AppHandle& app, TraySpec spec, const std::string& identifier);

class KeybinderShortcuts : public ShortcutService {
 public:
  explicit KeybinderShortcuts(AppHandle& app) : app_(app) {}
  Result<void> register_shortcut(const std::string& accelerator, const std::string& label,
                                 std::uint64_t channel) override;
  Result<void> unregister_shortcut(const std::string& accelerator) override;
  bool is_registered(const std::string& accelerator) override;

  struct Binding {
    std::string shortcut;  // as the page wrote it
    std::string label;
    std::uint64_t channel = 0;
  };
  void pressed(const char* keystring);

 private:
  Result<void> ready();
  AppHandle& app_;
  bool initialised_ = false;
  std::map<std::string, Binding> bound_;  // by GTK accelerator; main thread only
};

}  // namespace velq::shell::gtk
