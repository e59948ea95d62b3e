// A tray item for StatusNotifier hosts, exported over D-Bus with GDBus: the item
// (org.kde.StatusNotifierItem at /StatusNotifierItem) and its menu (com.canonical.dbusmenu at
// /MenuBar) under the name org.kde.StatusNotifierItem-<pid>-<n>, registered with
// org.kde.StatusNotifierWatcher (again whenever a new watcher takes that name). A host's Activate
// is the left click, SecondaryActivate the middle click and ContextMenu the right click; a menu
// item's "clicked" event reports its id. Handlers run on the thread whose main context was the
// thread-default one when the item was made (the GTK main thread in the shell).
//
//   if (status_notifier_watcher_present(bus)) {
//     auto item = TRY(SniItem::create(bus, std::move(spec)));   // keep it for as long as the icon
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace velq::shell::gtk {

struct SniSpec {
  std::string id;     // the application's identifier
  std::string title;  // empty: none
  int icon_width = 0, icon_height = 0;
  std::vector<std::uint8_t> icon_argb;  // ARGB32, network byte order, row by row
  std::vector<TrayMenuItem> menu;
  bool item_is_menu = false;                                          // the host opens the menu on a left click itself
  std::function<void(TrayIconEvent::Button, int x, int y)> on_click;  // screen position the host gave
  std::function<void(const std::string& item_id)> on_menu;
};

// Whether a watcher owns org.kde.StatusNotifierWatcher on `bus`.
bool status_notifier_watcher_present(GDBusConnection* bus);

// RGBA bytes (rows of `stride` bytes) as the item's ARGB32 pixmap.
std::vector<std::uint8_t> rgba_to_sni_argb(const std::uint8_t* rgba, int width, int height, int stride);

class SniItem {
 public:
  // Exports the item and its menu and registers them with the watcher; fails (exporting nothing)
  // when the name cannot be taken or the watcher refuses or does not answer.
  static Result<std::unique_ptr<SniItem>> create(GDBusConnection* bus, SniSpec spec);
  ~SniItem();
  SniItem(const SniItem&) = delete;
  SniItem& operator=(const SniItem&) = delete;

  const std::string& bus_name() const { return name_; }
  // Whether a host shows the item: a watcher owns its name and reports a registered host (a
  // watcher without that property counts as showing it).
  bool host_shown() const;

  struct Impl;

 private:
  SniItem() = default;
  std::unique_ptr<Impl> impl_;
  std::string name_;
};

}  // namespace velq::shell::gtk
