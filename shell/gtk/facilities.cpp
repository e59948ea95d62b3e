#include "shell/gtk/facilities.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
#include <libayatana-appindicator/app-indicator.h>
G_GNUC_END_IGNORE_DEPRECATIONS


#include "shell/accelerator.hpp"
#include "shell/paths.hpp"

namespace velq::shell::gtk {

namespace {

bool status_notifier_host_present() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    if (err) g_error_free(err);
    return false;
  }
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &err);
  bool owned = false;
  if (r) {
    gboolean b = FALSE;
    g_variant_get(r, "(b)", &b);
    owned = b;
    g_variant_unref(r);
  }
  if (err) g_error_free(err);
  g_object_unref(bus);
  return owned;
}

struct MenuItemData {
  AppHandle* app;
  std::function<void(AppHandle&, const std::string&)>* on_menu;
  std::string id;
};

class GtkTray : public TrayHandle {
 public:
  ~GtkTray() override {
    if (status_) g_object_unref(status_);
    if (indicator_) g_object_unref(indicator_);
    if (menu_) gtk_widget_destroy(menu_);
  }
  TraySpec spec;
  AppHandle* app = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkStatusIcon* status_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  std::vector<std::unique_ptr<MenuItemData>> items;
};

void on_item(GtkMenuItem*, gpointer p) {
  auto* d = static_cast<MenuItemData*>(p);
  if (*d->on_menu) (*d->on_menu)(*d->app, d->id);
}

void on_activate(GtkStatusIcon*, gpointer p) {
  auto* t = static_cast<GtkTray*>(p);
  if (t->spec.menu_on_left_click) {
    gtk_menu_popup_at_pointer(GTK_MENU(t->menu_), nullptr);
    return;
  }
  if (t->spec.on_icon) t->spec.on_icon(*t->app, TrayIconEvent{TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left,
                                                              TrayIconEvent::State::Up});
}

void on_popup(GtkStatusIcon*, guint, guint, gpointer p) {
  auto* t = static_cast<GtkTray*>(p);
  if (t->spec.on_icon) t->spec.on_icon(*t->app, TrayIconEvent{TrayIconEvent::Kind::Click, TrayIconEvent::Button::Right,
                                                              TrayIconEvent::State::Up});
  gtk_menu_popup_at_pointer(GTK_MENU(t->menu_), nullptr);
}

void on_key(const char* keystring, void* p) { static_cast<KeybinderShortcuts*>(p)->pressed(keystring); }

}  // namespace

Result<std::unique_ptr<TrayHandle>> make_tray(AppHandle& app, TraySpec spec, const std::string& identifier,
                                              const std::filesystem::path& icon_dir) {
  auto t = std::make_unique<GtkTray>();
  t->spec = std::move(spec);
  t->app = &app;

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* err = nullptr;
  bool ok = loader && gdk_pixbuf_loader_write(loader, t->spec.icon_png.data(), t->spec.icon_png.size(), &err) &&
            gdk_pixbuf_loader_close(loader, &err);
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
    auto d = std::make_unique<MenuItemData>(MenuItemData{&app, &t->spec.on_menu, item.id});
    g_signal_connect(mi, "activate", G_CALLBACK(on_item), d.get());
    t->items.push_back(std::move(d));
    gtk_menu_shell_append(GTK_MENU_SHELL(t->menu_), mi);
  }
  gtk_widget_show_all(t->menu_);

  if (status_notifier_host_present() && !icon_dir.empty()) {
    auto file = icon_dir / "tray-icon.png";
    (void)write_file_cloexec(file, std::string_view(reinterpret_cast<const char*>(t->spec.icon_png.data()),
                                                    t->spec.icon_png.size()));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    t->indicator_ = app_indicator_new_with_path(identifier.c_str(), "tray-icon", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                icon_dir.c_str());
    app_indicator_set_menu(t->indicator_, GTK_MENU(t->menu_));
    if (!t->spec.tooltip.empty()) app_indicator_set_title(t->indicator_, t->spec.tooltip.c_str());
    app_indicator_set_status(t->indicator_, APP_INDICATOR_STATUS_ACTIVE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  } else {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    t->status_ = gtk_status_icon_new_from_pixbuf(pix);
    if (!t->spec.tooltip.empty()) gtk_status_icon_set_tooltip_text(t->status_, t->spec.tooltip.c_str());
    gtk_status_icon_set_visible(t->status_, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(t->status_, "activate", G_CALLBACK(on_activate), t.get());
    g_signal_connect(t->status_, "popup-menu", G_CALLBACK(on_popup), t.get());
  }
  g_object_unref(loader);
  return std::unique_ptr<TrayHandle>(std::move(t));
}

Result<void> KeybinderShortcuts::ready() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return Err("global shortcuts need an X11 display");
  if (!initialised_) {
    keybinder_init();
    initialised_ = true;
  }
  return {};
}

Result<void> KeybinderShortcuts::register_shortcut(const std::string& shortcut, const std::string& label,
                                                   std::uint64_t channel) {
  std::string accel = TRY(to_gtk_accelerator(shortcut));
  return app_.on_main([&]() -> Result<void> {
    TRY(ready());
    if (bound_.contains(accel)) return Errf("shortcut already registered: {}", shortcut);
    if (!keybinder_bind(accel.c_str(), on_key, this)) return Errf("cannot register shortcut: {}", shortcut);
    bound_[accel] = Binding{shortcut, label, channel};
    return {};
  });
}

Result<void> KeybinderShortcuts::unregister_shortcut(const std::string& shortcut) {
  std::string accel = TRY(to_gtk_accelerator(shortcut));
  return app_.on_main([&]() -> Result<void> {
    if (bound_.erase(accel)) keybinder_unbind(accel.c_str(), on_key);
    return {};
  });
}

bool KeybinderShortcuts::is_registered(const std::string& shortcut) {
  auto accel = to_gtk_accelerator(shortcut);
  if (!accel) return false;
  return app_.on_main([&] { return bound_.contains(*accel); });
}

void KeybinderShortcuts::pressed(const char* keystring) {
  auto it = bound_.find(keystring ? keystring : "");
  if (it == bound_.end()) return;
  const Binding& b = it->second;
  if (auto w = app_.get_window(b.label)) {
    Json msg = {{"shortcut", b.shortcut}, {"state", "Pressed"}};
    (void)w->deliver_channel(b.channel, json::dump(msg));
  }
}

}  // namespace velq::shell::gtk
