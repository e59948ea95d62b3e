/*
 * Publishes one tray icon and its flat menu on the session's D-Bus connection and turns a host's
 * calls into the callbacks in SniSpec. SniItem::create exports two objects that share one vtable,
 * takes a bus name, registers that name with the watcher and then follows the watcher's owner.
 * Incoming calls reach on_item_call, which looks the method up in a table for its interface;
 * property reads go to on_item_property. All of them work on one heap-allocated Impl, whose spec
 * is set once in create and only read afterwards. The destructor undoes whatever create got done,
 * so it also cleans up after a failed create.
 */
#include "shell/gtk/tray_sni.hpp"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace velq::shell::gtk {

namespace {

// Serves as the watcher's bus name and also as its interface name in the calls below.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";

// The order of the two interfaces matters: create registers interfaces[0] at kItemPath and
// interfaces[1] at kMenuPath. GDBus checks incoming arguments against these signatures before a
// handler runs, which is why the handlers unpack their parameters without testing the types. A
// changed signature here needs the same change in the handler's format string.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
 </interface>
 <interface name="com.canonical.dbusmenu">
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/></signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
 </interface>
</node>)xml";

// Parsed on the first call and kept for the life of the process, so items share one description. A
// parse failure yields null, which create reports as an error.
GDBusNodeInfo* node_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// Consumes the error: the message is copied before the GError is freed, so the caller must not use
// `err` again. Null gives "unknown error".
std::string take_error(GError* err) {
  std::string msg = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return msg;
}

// Underscores mark mnemonics in menu labels; the texts are shown as they are.
std::string menu_label(const std::string& text) {
  // Doubling makes the host show a literal underscore instead of underlining the next letter:
  // "save_as" becomes "save__as".
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// With no children to infer it from, the element type has to be given. The result is floating and
// is taken over by whatever it is put into or returned to.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// The state behind one item. Its address is handed to GDBus as user data for both objects and the
// name watch, so it has to stay in place until these are removed; the unique_ptr in SniItem can
// move without moving it.
struct SniItem::Impl {
  GDBusConnection* bus = nullptr;
  SniSpec spec;
  std::string name;
  // The connection that currently owns the watcher name, empty while nobody does. It tells a new
  // watcher from the one already registered with, and lets host_shown skip its call.
  std::string watcher_owner;
  // Zero means not registered or not watching; the destructor undoes only the nonzero ones.
  guint item_reg = 0, menu_reg = 0, watch = 0;

  // Menu ids are positions in spec.menu counted from 1, with 0 for the root: three entries make 0
  // to 3 known. The sign test comes first, since the cast would turn a negative id into a huge
  // number.
  bool known(gint32 id) const { return id >= 0 && static_cast<std::size_t>(id) <= spec.menu.size(); }

  // The properties of menu entry `id` (0 is the root), restricted to `names` when it is not empty.
  GVariant* menu_properties(gint32 id, GVariant* names) const {
    // A null or empty list of names asks for every property.
    auto wanted = [&](const char* key) {
      if (!names || g_variant_n_children(names) == 0) return true;
      for (gsize i = 0; i < g_variant_n_children(names); ++i) {
        const char* n = nullptr;
        // "&s" borrows the string from `names`, so there is nothing to free.
        g_variant_get_child(names, i, "&s", &n);
        if (g_strcmp0(n, key) == 0) return true;
      }
      return false;
    };
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    // The root has no label or state of its own; it only says that it holds children.
    if (id == 0) {
      if (wanted("children-display"))
        g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else {
      // The index is not checked here, so callers must have passed `id` through known() first. Id
      // 1 is spec.menu[0].
      const TrayMenuItem& item = spec.menu[static_cast<std::size_t>(id - 1)];
      if (wanted("type")) g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("standard"));
      if (wanted("label"))
        g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(menu_label(item.text).c_str()));
      if (wanted("enabled")) g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
      if (wanted("visible")) g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    // The result is floating: a caller either puts it into another variant with "@", which takes
    // it over, or sinks it itself.
    return g_variant_builder_end(&b);
  }

  // Builds the node for `id` and, for the root, its children. Depth 0 returns the node alone, and
  // any other value includes the entries, so -1 works as "no limit". With two entries, depth 1
  // gives the root holding nodes 1 and 2, each with an empty child list. The recursion ends there
  // because only id 0 has children.
  GVariant* layout(gint32 id, gint32 depth, GVariant* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0)
      for (std::size_t i = 1; i <= spec.menu.size(); ++i)
        g_variant_builder_add(&children, "v", layout(static_cast<gint32>(i), depth - 1, names));
    // "@a{sv}" takes over the finished property dictionary, while "av" takes the builder and ends
    // it.
    return g_variant_new("(i@a{sv}av)", id, menu_properties(id, names), &children);
  }

  // Used from the name watch callback, where waiting for the answer would block the main loop. No
  // reply callback is given, so a refusal goes unnoticed here, unlike the synchronous registration
  // in create.
  void register_with_watcher_async() {
    g_dbus_connection_call(bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr,
                           nullptr);
  }

  static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* inv, gpointer p);
  static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* prop,
                                    GError** err, gpointer p);
};

namespace {

// One reference of a GVariant, let go when the holder goes.
class VariantRef {
 public:
  VariantRef() = default;
  // Takes over a reference the caller already holds and does not sink, so a floating variant must
  // go through g_variant_ref_sink first.
  explicit VariantRef(GVariant* v) : p_(v) {}
  // A copy would drop the same reference twice.
  VariantRef(const VariantRef&) = delete;
  VariantRef& operator=(const VariantRef&) = delete;
  ~VariantRef() {
    if (p_) g_variant_unref(p_);
  }
  GVariant* get() const { return p_; }
  // Where g_variant_get stores a value it hands over ("@ai", "v").
  GVariant** out() { return &p_; }

 private:
  // out() exposes this pointer for overwriting without releasing an old value, so it is meant for
  // a holder that is still empty.
  GVariant* p_ = nullptr;
};

using Impl = SniItem::Impl;
using MethodHandler = void (*)(Impl& im, GVariant* params, GDBusMethodInvocation* inv);
// One row of a dispatch table. The handler is a plain function pointer, so lambdas in the tables
// cannot capture; what they need comes in through `im`. Each handler must answer `inv` exactly
// once.
struct Method {
  std::string_view name;
  MethodHandler handle;
};

// Answers the call with an error and thereby finishes the invocation; handlers return right after
// it so that no second reply is sent.
void unknown_item(GDBusMethodInvocation* inv, gint32 id) {
  g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "unknown menu item %d", id);
}

// The item id a "clicked" event activates, or empty.
std::string clicked(const Impl& im, gint32 id, const char* event) {
  // The root and events other than "clicked" activate nothing. Only the lower bound is tested
  // here; callers rule out ids past the end with known().
  if (id < 1 || g_strcmp0(event, "clicked") != 0) return {};
  const TrayMenuItem& item = im.spec.menu[static_cast<std::size_t>(id - 1)];
  // A disabled entry yields an empty string even if a host reports a click on it. Callers read
  // empty as "nothing to do", so an entry whose own id is empty is never reported either.
  return item.enabled ? item.id : std::string();
}

// The button is a template argument so that each instance fits the capture-less MethodHandler
// type.
template <TrayIconEvent::Button button>
void click(Impl& im, GVariant* params, GDBusMethodInvocation* inv) {
  gint32 x = 0, y = 0;
  g_variant_get(params, "(ii)", &x, &y);
  // The reply is sent before the callback, so the host does not wait while on_click runs. The
  // coordinates were already copied out of `params`.
  g_dbus_method_invocation_return_value(inv, nullptr);
  if (im.spec.on_click) im.spec.on_click(button, x, y);
}

// org.kde.StatusNotifierItem.
constexpr Method kItemMethods[] = {
    {"Activate", &click<TrayIconEvent::Button::Left>},
    {"SecondaryActivate", &click<TrayIconEvent::Button::Middle>},
    {"ContextMenu", &click<TrayIconEvent::Button::Right>},
    {"Scroll",
     [](Impl&, GVariant*, GDBusMethodInvocation* inv) { g_dbus_method_invocation_return_value(inv, nullptr); }},
};

// com.canonical.dbusmenu.
constexpr Method kMenuMethods[] = {
    {"GetLayout",
     [](Impl& im, GVariant* params, GDBusMethodInvocation* inv) {
       gint32 parent = 0, depth = 0;
       VariantRef names;
       // "@as" hands over a reference to the array, which `names` releases at the end of the
       // handler.
       g_variant_get(params, "(ii@as)", &parent, &depth, names.out());
       if (!im.known(parent)) return unknown_item(inv, parent);
       GVariant* tree = im.layout(parent, depth, names.get());
       // The revision stays at 1 because the menu does not change after create. `tree` is floating
       // and is absorbed by "@".
       g_dbus_method_invocation_return_value(inv, g_variant_new("(u@(ia{sv}av))", 1u, tree));
     }},
    {"GetGroupProperties",
     [](Impl& im, GVariant* params, GDBusMethodInvocation* inv) {
       VariantRef ids, names;
       g_variant_get(params, "(@ai@as)", ids.out(), names.out());
       GVariantBuilder b;
       g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
       for (gsize i = 0; i < g_variant_n_children(ids.get()); ++i) {
         gint32 id = 0;
         g_variant_get_child(ids.get(), i, "i", &id);
         // Unknown ids are left out of the answer instead of failing the whole call: with two
         // entries, asking for 1, 7 and 2 returns 1 and 2.
         if (im.known(id)) g_variant_builder_add(&b, "(i@a{sv})", id, im.menu_properties(id, names.get()));
       }
       g_dbus_method_invocation_return_value(inv, g_variant_new("(a(ia{sv}))", &b));
     }},
    {"GetProperty",
     [](Impl& im, GVariant* params, GDBusMethodInvocation* inv) {
       gint32 id = 0;
       const char* name = nullptr;
       g_variant_get(params, "(i&s)", &id, &name);
       if (!im.known(id)) return unknown_item(inv, id);
       // Nothing else takes over this floating dictionary, so it is sunk here and released by the
       // holder. Passing null for the names collects every property, from which one is looked up.
       const VariantRef all(g_variant_ref_sink(im.menu_properties(id, nullptr)));
       const VariantRef value(g_variant_lookup_value(all.get(), name, nullptr));
       // Also reached for a property the entry does not carry, such as "label" on the root.
       if (!value.get())
         return g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s",
                                                      name);
       g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", value.get()));
     }},
    {"Event",
     [](Impl& im, GVariant* params, GDBusMethodInvocation* inv) {
       gint32 id = 0;
       const char* event = nullptr;
       VariantRef data;
       guint32 ts = 0;
       // `event` points into `params`, whereas "v" hands over a reference; `data` is not used
       // further but must be held to be released.
       g_variant_get(params, "(i&svu)", &id, &event, data.out(), &ts);
       if (!im.known(id)) return unknown_item(inv, id);
       // Worked out as an owned copy before the reply, because replying gives up the invocation
       // that keeps the parameters `event` points into.
       const std::string item = clicked(im, id, event);
       g_dbus_method_invocation_return_value(inv, nullptr);
       if (!item.empty() && im.spec.on_menu) im.spec.on_menu(item);
     }},
    {"EventGroup",
     [](Impl& im, GVariant* params, GDBusMethodInvocation* inv) {
       GVariantIter* raw = nullptr;
       g_variant_get(params, "(a(isvu))", &raw);
       // The "a(...)" format allocates an iterator that the caller has to free.
       const std::unique_ptr<GVariantIter, decltype(&g_variant_iter_free)> it(raw, &g_variant_iter_free);
       GVariantBuilder errors;
       g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
       // Clicks are gathered first and reported only after the reply, so the host does not wait
       // for the callbacks.
       std::vector<std::string> items;
       gint32 id = 0;
       const char* event = nullptr;
       GVariant* data = nullptr;
       guint32 ts = 0;
       // g_variant_iter_next does not release values from the previous round, unlike
       // g_variant_iter_loop, so each `data` goes into its own holder.
       while (g_variant_iter_next(it.get(), "(i&svu)", &id, &event, &data, &ts)) {
         const VariantRef held(data);
         // An unknown id is reported back without stopping the rest. With two enabled entries,
         // clicks on 1, 5 and 2 answer idErrors [5] and then call on_menu for entries 1 and 2, in
         // that order.
         if (!im.known(id)) {
           g_variant_builder_add(&errors, "i", id);
           continue;
         }
         if (auto item = clicked(im, id, event); !item.empty()) items.push_back(std::move(item));
       }
       g_dbus_method_invocation_return_value(inv, g_variant_new("(ai)", &errors));
       for (const std::string& item : items)
         if (im.spec.on_menu) im.spec.on_menu(item);
     }},
    {"AboutToShow",
     [](Impl& im, GVariant* params, GDBusMethodInvocation* inv) {
       gint32 id = 0;
       g_variant_get(params, "(i)", &id);
       if (!im.known(id)) return unknown_item(inv, id);
       // The menu is fixed, so a host never needs to fetch the layout again before opening it.
       g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
     }},
    {"AboutToShowGroup",
     [](Impl& im, GVariant* params, GDBusMethodInvocation* inv) {
       VariantRef ids;
       g_variant_get(params, "(@ai)", ids.out());
       // `updates` stays empty for the same reason as the FALSE in AboutToShow; only unknown ids
       // are collected, in `errors`.
       GVariantBuilder updates, errors;
       g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
       g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
       for (gsize i = 0; i < g_variant_n_children(ids.get()); ++i) {
         gint32 id = 0;
         g_variant_get_child(ids.get(), i, "i", &id);
         if (!im.known(id)) g_variant_builder_add(&errors, "i", id);
       }
       g_dbus_method_invocation_return_value(inv, g_variant_new("(aiai)", &updates, &errors));
     }},
};

}  // namespace

// Entry point for calls on both objects. The interface picks the table, with anything but the item
// interface going to the menu's, and the matching handler does the replying.
void SniItem::Impl::on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* method,
                                 GVariant* params, GDBusMethodInvocation* inv, gpointer p) {
  const std::span<const Method> methods =
      g_strcmp0(iface, "org.kde.StatusNotifierItem") == 0 ? std::span<const Method>(kItemMethods) : kMenuMethods;
  for (const Method& m : methods)
    if (m.name == method) return m.handle(*static_cast<Impl*>(p), params, inv);
  // A call without a handler still needs an answer, or the caller would wait until its timeout.
  g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
}

// Answers property reads for both objects. The interface has to be tested first because "Status"
// and "IconThemePath" exist in both with different values, and IconThemePath even with a different
// type. The returned variant is floating and GDBus takes it over; null must come with `err` set.
GVariant* SniItem::Impl::on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar* iface,
                                          const gchar* prop, GError** err, gpointer p) {
  auto* im = static_cast<Impl*>(p);
  const std::string_view n = prop;
  if (g_strcmp0(iface, "com.canonical.dbusmenu") == 0) {
    if (n == "Version") return g_variant_new_uint32(3);
    if (n == "TextDirection") return g_variant_new_string("ltr");
    if (n == "Status") return g_variant_new_string("normal");
    if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  } else {
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(im->spec.id.c_str());
    if (n == "Title") return g_variant_new_string(im->spec.title.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconThemePath" || n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName" ||
        n == "AttentionMovieName")
      return g_variant_new_string("");
    // A list holding a single size. The bytes are copied into the variant, and each step takes
    // over the floating value before it. For a 22 by 22 icon, icon_argb should hold 22 * 22 * 4 =
    // 1936 bytes.
    if (n == "IconPixmap") {
      GVariant* bytes =
          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, im->spec.icon_argb.data(), im->spec.icon_argb.size(), 1);
      GVariant* one = g_variant_new("(ii@ay)", im->spec.icon_width, im->spec.icon_height, bytes);
      return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
    }
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return empty_pixmaps();
    // An empty tooltip still has to have the full structure: icon name, pixmaps, title and text.
    if (n == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), "", "");
    if (n == "ItemIsMenu") return g_variant_new_boolean(im->spec.item_is_menu);
    // Leads the host to the second object, where the menu interface is exported.
    if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  }
  g_set_error(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", prop);
  return nullptr;
}

// Blocks for up to 500 ms. A null bus, an error and a timeout all count as no watcher.
bool status_notifier_watcher_present(GDBusConnection* bus) {
  if (!bus) return false;
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcherName),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &err);
  bool owned = false;
  if (r) {
    // "b" writes a gboolean, which is an int, so a C++ bool must not be passed in its place.
    gboolean b = FALSE;
    g_variant_get(r, "(b)", &b);
    owned = b;
    g_variant_unref(r);
  }
  if (err) g_error_free(err);
  return owned;
}

// Moves alpha to the front of each pixel and leaves the colour values as they are: R 10, G 20, B
// 30, A 255 becomes 255, 10, 20, 30. Row padding is dropped: with width 2 and stride 12, the
// second row is read from byte 12 but written at byte 8.
std::vector<std::uint8_t> rgba_to_sni_argb(const std::uint8_t* rgba, int width, int height, int stride) {
  std::vector<std::uint8_t> out;
  // Widening before the multiplication avoids int overflow for large images. Neither size may be
  // negative, since the cast would make it a huge count.
  out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* px = row + x * 4;
      out.insert(out.end(), {px[3], px[0], px[1], px[2]});
    }
  }
  return out;
}

// Each step returns early on failure, and `item` then goes out of scope, so its destructor removes
// what was already set up. The objects are exported before the name is taken, and the name is
// taken before the watcher hears of it, so a host that reacts at once finds everything in place.
// The bus calls are synchronous and can each block for up to two seconds.
Result<std::unique_ptr<SniItem>> SniItem::create(GDBusConnection* bus, SniSpec spec) {
  // Keeps names apart when a process makes several items: the first ends in -1, the next in -2. A
  // failed attempt uses up its number too.
  static std::atomic<int> counter{0};
  std::unique_ptr<SniItem> item(new SniItem());
  item->impl_ = std::make_unique<Impl>();
  Impl& im = *item->impl_;
  // The item's own reference to the connection, dropped last in the destructor.
  im.bus = G_DBUS_CONNECTION(g_object_ref(bus));
  im.spec = std::move(spec);
  im.name = fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), ++counter);
  item->name_ = im.name;

  // The null entry is the property setter; every property in the description is read-only.
  static const GDBusInterfaceVTable vtable = {&Impl::on_item_call, &Impl::on_item_property, nullptr, {}};
  GDBusNodeInfo* info = node_info();
  if (!info) return Err("cannot read the tray item's interface description");
  GError* err = nullptr;
  im.item_reg = g_dbus_connection_register_object(bus, kItemPath, info->interfaces[0], &vtable, &im, nullptr, &err);
  if (!im.item_reg) return Errf("cannot export the tray item: {}", take_error(err));
  im.menu_reg = g_dbus_connection_register_object(bus, kMenuPath, info->interfaces[1], &vtable, &im, nullptr, &err);
  if (!im.menu_reg) return Errf("cannot export the tray menu: {}", take_error(err));

  GVariant* r =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", im.name.c_str(), 4u /* no queue */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
  if (!r) return Errf("cannot take the name {}: {}", im.name, take_error(err));
  guint32 got = 0;
  g_variant_get(r, "(u)", &got);
  g_variant_unref(r);
  // Reply 1 means this connection became the primary owner. Since queueing was declined, any other
  // answer is treated as a failure.
  if (got != 1) return Errf("cannot take the name {}", im.name);

  // The owner is recorded before registering. The watch set up below first reports the current
  // owner, and this record keeps that report from registering the item a second time.
  r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetNameOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(s)"),
                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
  if (!r) return Errf("no StatusNotifier watcher: {}", take_error(err));
  const char* owner = nullptr;
  g_variant_get(r, "(&s)", &owner);
  // `owner` is borrowed from `r`, so it is copied before `r` is released.
  im.watcher_owner = owner;
  g_variant_unref(r);

  r = g_dbus_connection_call_sync(bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                                  "RegisterStatusNotifierItem", g_variant_new("(s)", im.name.c_str()), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
  if (!r) return Errf("the StatusNotifier watcher refused the tray item: {}", take_error(err));
  g_variant_unref(r);

  // A watcher that starts later (a restarted panel) learns of the item too.
  im.watch = g_bus_watch_name_on_connection(
      bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar* name_owner, gpointer p) {
        auto* self = static_cast<Impl*>(p);
        // Skips the watcher create already registered with. If another one took over in the
        // meantime, the owners differ and the item is registered again. The vanished callback
        // clears the record, so a watcher that drops the name and takes it back is treated as new.
        if (self->watcher_owner == name_owner) return;
        self->watcher_owner = name_owner;
        self->register_with_watcher_async();
      },
      +[](GDBusConnection*, const gchar*, gpointer p) { static_cast<Impl*>(p)->watcher_owner.clear(); }, &im, nullptr);
  return item;
}

// Asks the watcher synchronously on each call, blocking for up to 500 ms, so it is not suited to
// frequent polling on the main thread.
bool SniItem::host_shown() const {
  if (!impl_ || impl_->watcher_owner.empty()) return false;
  GError* err = nullptr;
  GVariant* r =
      g_dbus_connection_call_sync(impl_->bus, kWatcherName, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                                  "Get", g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &err);
  if (!r) {
    // Only the unknown-property error counts as shown; a timeout or any other failure returns
    // false.
    bool missing = err && g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY);
    if (err) g_error_free(err);
    return missing;
  }
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  // The property arrives inside a variant of any type, so the type is tested before it is read as
  // a boolean.
  bool shown = v && g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
  if (v) g_variant_unref(v);
  g_variant_unref(r);
  return shown;
}

SniItem::~SniItem() {
  if (!impl_) return;
  Impl& im = *impl_;
  // The watch and the objects go first because their callbacks carry a pointer to `im`, which is
  // freed right after this destructor body.
  if (im.watch) g_bus_unwatch_name(im.watch);
  if (im.item_reg) g_dbus_connection_unregister_object(im.bus, im.item_reg);
  if (im.menu_reg) g_dbus_connection_unregister_object(im.bus, im.menu_reg);
  // Sent without waiting for an answer. It also runs when create failed before getting the name;
  // the bus's reply is ignored then as well.
  g_dbus_connection_call(im.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                         g_variant_new("(s)", im.name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
  // Comes last because every call above still uses the connection.
  g_object_unref(im.bus);
}

}  // namespace velq::shell::gtk
