/*
 * Puts a tray icon with its menu on the desktop and turns global key grabs into channel messages
 * to pages. make_tray decodes the icon, builds one GTK menu, then exports a StatusNotifier item or
 * falls back to a GtkStatusIcon; by either route, clicks and menu choices end in the handlers of
 * the tray's spec. Shortcuts are converted to GTK accelerators, bound on the main thread and
 * recorded in bound_, where a press later finds its window and channel. GTK, the exported item and
 * keybinder hold plain pointers to these objects, so each object must outlive its callbacks.
 */
#include "shell/gtk/facilities.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <cstdio>

#include "shell/accelerator.hpp"
#include "shell/gtk/tray_sni.hpp"

namespace velq::shell::gtk {

namespace {

// User data of one menu item's "activate" signal. Both pointers are borrowed: on_menu points into
// the spec of the tray that owns this entry.
struct MenuItemData {
  AppHandle* app;
  std::function<void(AppHandle&, const std::string&)>* on_menu;
  std::string id;
};

// Holds either sni_ or status_ once make_tray has succeeded, never both. It must stay at one heap
// address, because signal handlers and lambdas keep a raw pointer to it.
class GtkTray : public TrayHandle {
 public:
  // The exported item goes first, as its callbacks use the menu and the spec. The members in items
  // are freed after this body, so the menu is destroyed before the data its signals point to.
  ~GtkTray() override {
    sni_.reset();
    if (status_) g_object_unref(status_);
    if (menu_) gtk_widget_destroy(menu_);
  }
  TraySpec spec;
  AppHandle* app = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkStatusIcon* status_ = nullptr;
  std::unique_ptr<SniItem> sni_;
  std::vector<std::unique_ptr<MenuItemData>> items;

  bool shown() override {
    if (sni_) return sni_->host_shown();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return status_ && gtk_status_icon_is_embedded(status_);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void click(TrayIconEvent::Button button) {
    if (spec.on_icon) spec.on_icon(*app, TrayIconEvent{TrayIconEvent::Kind::Click, button, TrayIconEvent::State::Up});
  }
  // Pops the menu up at a screen position a StatusNotifier host gave (no GDK event exists then).
  void popup_at(int x, int y) {
    // GTK asks for the position through a callback that gets only the user pointer, so the
    // coordinates are kept in members. Setting push_in lets GTK move the menu to keep it on
    // screen.
    popup_x_ = x;
    popup_y_ = y;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(
        GTK_MENU(menu_), nullptr, nullptr,
        +[](GtkMenu*, gint* px, gint* py, gboolean* push_in, gpointer p) {
          *px = static_cast<GtkTray*>(p)->popup_x_;
          *py = static_cast<GtkTray*>(p)->popup_y_;
          *push_in = TRUE;
        },
        this, 0, gtk_get_current_event_time());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  int popup_x_ = 0, popup_y_ = 0;
};

void on_item(GtkMenuItem*, gpointer p) {
  auto* d = static_cast<MenuItemData*>(p);
  if (*d->on_menu) (*d->on_menu)(*d->app, d->id);
}

void on_activate(GtkStatusIcon*, gpointer p) {
  auto* t = static_cast<GtkTray*>(p);
  // A left click either opens the menu or reaches on_icon, not both.
  if (t->spec.menu_on_left_click) {
    gtk_menu_popup_at_pointer(GTK_MENU(t->menu_), nullptr);
    return;
  }
  t->click(TrayIconEvent::Button::Left);
}

void on_popup(GtkStatusIcon*, guint, guint, gpointer p) {
  auto* t = static_cast<GtkTray*>(p);
  // The handler hears of the right click before the menu opens, in the same order as in
  // export_sni.
  t->click(TrayIconEvent::Button::Right);
  gtk_menu_popup_at_pointer(GTK_MENU(t->menu_), nullptr);
}

// The item exported to a StatusNotifier host, wired to the same handlers as the status icon.
Result<std::unique_ptr<SniItem>> export_sni(GtkTray& t, GDBusConnection* bus, const std::string& identifier,
                                            GdkPixbuf* pix) {
  // Adds an alpha channel where the PNG has none, so the conversion below always gets four bytes
  // per pixel. FALSE means that no colour is turned transparent.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pix, FALSE, 0, 0, 0);
  if (!rgba) return Err("cannot convert the tray icon");
  SniSpec sni;
  sni.id = identifier;
  sni.title = t.spec.tooltip;
  sni.icon_width = gdk_pixbuf_get_width(rgba);
  sni.icon_height = gdk_pixbuf_get_height(rgba);
  sni.icon_argb =
      rgba_to_sni_argb(gdk_pixbuf_read_pixels(rgba), sni.icon_width, sni.icon_height, gdk_pixbuf_get_rowstride(rgba));
  // Released only after the conversion, since the pixel pointer belongs to this pixbuf. Rows may
  // be padded, hence the rowstride passed above.
  g_object_unref(rgba);
  sni.menu = t.spec.menu;
  sni.item_is_menu = t.spec.menu_on_left_click;
  // With menu_on_left_click set, a left click at (300, 10) opens the menu there and on_icon hears
  // nothing; without it, on_icon gets the click and no menu opens. A right click does both, and
  // other buttons only report the click.
  sni.on_click = [tp = &t](TrayIconEvent::Button button, int x, int y) {
    if (button == TrayIconEvent::Button::Left && tp->spec.menu_on_left_click) return tp->popup_at(x, y);
    tp->click(button);
    if (button == TrayIconEvent::Button::Right) tp->popup_at(x, y);
  };
  sni.on_menu = [tp = &t](const std::string& id) {
    if (tp->spec.on_menu) tp->spec.on_menu(*tp->app, id);
  };
  return SniItem::create(bus, std::move(sni));
}

void on_key(const char* keystring, void* p) { static_cast<KeybinderShortcuts*>(p)->pressed(keystring); }

}  // namespace

Result<std::unique_ptr<TrayHandle>> make_tray(AppHandle& app, TraySpec spec, const std::string& identifier) {
  auto t = std::make_unique<GtkTray>();
  t->spec = std::move(spec);
  t->app = &app;

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* err = nullptr;
  // Closing the loader is part of the check: it ends the decoding, and truncated data may only
  // show up as an error there.
  bool ok = loader && gdk_pixbuf_loader_write(loader, t->spec.icon_png.data(), t->spec.icon_png.size(), &err) &&
            gdk_pixbuf_loader_close(loader, &err);
  // The loader owns this pixbuf, so it is released only after the last use of pix below.
  GdkPixbuf* pix = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pix) {
    std::string msg = err ? err->message : "not a PNG image";
    if (err) g_error_free(err);
    if (loader) g_object_unref(loader);
    return Errf("cannot read the tray icon: {}", msg);
  }

  t->menu_ = gtk_menu_new();
  g_object_ref_sink(t->menu_);
  for (const auto& item : t->spec.menu) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(mi, item.enabled);
    // Each entry is allocated on its own, so the pointer given to the signal stays valid while the
    // vector grows.
    auto d = std::make_unique<MenuItemData>(MenuItemData{&app, &t->spec.on_menu, item.id});
    g_signal_connect(mi, "activate", G_CALLBACK(on_item), d.get());
    t->items.push_back(std::move(d));
    gtk_menu_shell_append(GTK_MENU_SHELL(t->menu_), mi);
  }
  gtk_widget_show_all(t->menu_);

  // A StatusNotifier host shows the item it is given over D-Bus; without one, the status icon.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus && status_notifier_watcher_present(bus)) {
    auto sni = export_sni(*t, bus, identifier, pix);
    if (sni)
      t->sni_ = std::move(*sni);
    else
      std::fprintf(stderr, "[tray] %s; using a status icon\n", sni.error().c_str());
  }
  if (bus) g_object_unref(bus);
  // Reached with no session bus, no watcher or a failed export; a failed export alone does not
  // make the tray fail.
  if (!t->sni_) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    t->status_ = gtk_status_icon_new_from_pixbuf(pix);
    if (!t->spec.tooltip.empty()) gtk_status_icon_set_tooltip_text(t->status_, t->spec.tooltip.c_str());
    gtk_status_icon_set_visible(t->status_, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(t->status_, "activate", G_CALLBACK(on_activate), t.get());
    g_signal_connect(t->status_, "popup-menu", G_CALLBACK(on_popup), t.get());
  }
  g_object_unref(loader);
  // Moving the unique_ptr leaves the object where it is, so the pointers given to GTK above still
  // hold.
  return std::unique_ptr<TrayHandle>(std::move(t));
}

// Runs on the main thread before every bind. The display is checked first, so a failure leaves
// initialised_ false and a later call tries again.
Result<void> KeybinderShortcuts::ready() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return Err("global shortcuts need an X11 display");
  if (!initialised_) {
    keybinder_init();
    // Match presses by key and modifiers as grabbed. Keybinder's default ("cooked") matching
    // drops the modifiers that change a key's symbol, so a binding with Shift on a letter, digit
    // or punctuation key never fires.
    keybinder_set_use_cooked_accelerators(FALSE);
    initialised_ = true;
  }
  return {};
}

Result<void> KeybinderShortcuts::register_shortcut(const std::string& shortcut, const std::string& label,
                                                   std::uint64_t channel) {
  // The accelerator is the key of bound_, so two spellings that convert to the same one count as
  // the same shortcut.
  std::string accel = TRY(to_gtk_accelerator(shortcut));
  return app_.on_main([&]() -> Result<void> {
    TRY(ready());
    if (bound_.contains(accel)) return Errf("shortcut already registered: {}", shortcut);
    if (!keybinder_bind(accel.c_str(), on_key, this)) return Errf("cannot register shortcut: {}", shortcut);
    // The grab holds once the X server has it, not when Xlib queued it.
    gdk_display_sync(gdk_display_get_default());
    // Recorded only after the bind succeeded, so a refused shortcut leaves no entry and can be
    // tried again.
    bound_[accel] = Binding{shortcut, label, channel};
    return {};
  });
}

Result<void> KeybinderShortcuts::unregister_shortcut(const std::string& shortcut) {
  std::string accel = TRY(to_gtk_accelerator(shortcut));
  return app_.on_main([&]() -> Result<void> {
    // Unbinds only what this object bound; a shortcut that is not registered still gives success.
    if (bound_.erase(accel)) keybinder_unbind(accel.c_str(), on_key);
    return {};
  });
}

bool KeybinderShortcuts::is_registered(const std::string& shortcut) {
  // Text that does not convert to an accelerator counts as not registered instead of giving an
  // error.
  auto accel = to_gtk_accelerator(shortcut);
  if (!accel) return false;
  return app_.on_main([&] { return bound_.contains(*accel); });
}

void KeybinderShortcuts::pressed(const char* keystring) {
  // Keybinder passes back the string given at the bind, which is the key used in bound_.
  auto it = bound_.find(keystring ? keystring : "");
  if (it == bound_.end()) return;
  const Binding& b = it->second;
  // A press whose window is not found is dropped. The message carries the shortcut as the page
  // wrote it, not the GTK form.
  if (auto w = app_.get_window(b.label)) {
    Json msg = {{"shortcut", b.shortcut}, {"state", "Pressed"}};
    (void)w->deliver_channel(b.channel, json::dump(msg));
  }
}

}  // namespace velq::shell::gtk
