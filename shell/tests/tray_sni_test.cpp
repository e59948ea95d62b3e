// The GTK tray on a private session bus (the test runs under dbus-run-session and Xvfb): without a
// StatusNotifier watcher it is a status icon and exports nothing; with a watcher and host stub it
// exports its item and menu, registers them, and a host's Activate, ContextMenu and menu clicks
// reach the tray handlers.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/fake/fake_app.hpp"
#include "shell/gtk/facilities.hpp"
#include "shell/gtk/tray_sni.hpp"

using namespace velq;
using namespace velq::shell;
using namespace std::chrono_literals;

namespace {

// item_names() filters the bus's names by this prefix, and the service name a tray registers must
// start with it.
constexpr const char* kItemPrefix = "org.kde.StatusNotifierItem-";

// A 16 x 16 PNG of one colour, 0xE6 0x4D 0x1A, opaque.
Bytes icon_png() {
  GdkPixbuf* pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  // The fill colour is packed as RGBA, so 0xE64D1AFF is red E6, green 4D, blue 1A, alpha FF. The
  // tray's pixmap puts alpha first, which is why the test expects FF E6 4D 1A.
  gdk_pixbuf_fill(pix, 0xE64D1AFFu);
  gchar* buf = nullptr;
  gsize len = 0;
  gdk_pixbuf_save_to_buffer(pix, &buf, &len, "png", nullptr, nullptr);
  // The bytes are copied out because buf belongs to GLib and must be released with g_free.
  Bytes out(reinterpret_cast<std::uint8_t*>(buf), reinterpret_cast<std::uint8_t*>(buf) + len);
  g_free(buf);
  g_object_unref(pix);
  return out;
}

// Opens a new connection instead of GLib's shared one, so the host and the watcher each get a
// unique bus name of their own, as separate processes would. Returns null without a bus address or
// when connecting fails; the caller owns the reference.
GDBusConnection* private_connection() {
  const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) return nullptr;
  return g_dbus_connection_new_for_address_sync(address,
                                                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                nullptr, nullptr, nullptr);
}

// Runs `f` on another thread while this (the main) thread serves its main context, so that
// calls `f` makes to the tray can be answered here. f is bounded by its calls' time-outs.
template <class F>
auto as_host(F f) {
  // The result is written before done is set, and it is read only after the join. The wakeup is
  // needed because the loop below blocks in its iteration and would otherwise not notice that done
  // has changed. The return type of f must be default-constructible.
  std::atomic<bool> done{false};
  decltype(f()) result{};
  std::thread th([&] {
    result = f();
    done = true;
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  th.join();
  return result;
}

// Serves this thread's main context for up to `limit` or until `ready` holds.
bool serve_until(const std::function<bool()>& ready, std::chrono::milliseconds limit = 5000ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The condition is tested before anything is dispatched, so one that already holds returns at
  // once. The time limit is checked only between rounds, so a slow ready() can run past it.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A StatusNotifier watcher and host on its own connection and thread: owns the watcher name and
// records every RegisterStatusNotifierItem with its sender.
class WatcherStub {
 public:
  // service is the argument the item passed; sender is the unique name the bus put on the message.
  // The test asks the bus for the owner of service and compares it with sender.
  struct Registration {
    std::string service, sender;
  };

  WatcherStub() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lk(mu_);
    // The predicate covers a thread that has started before this wait begins. Running out of time
    // is not reported here, so a test has to check owns_name() before relying on the stub.
    cv_.wait_for(lk, 5s, [&] { return started_; });
  }
  ~WatcherStub() {
    // stop_ is set before the wakeup so that the woken loop sees it. The join must finish before
    // the members go away, because run() uses them until its end.
    stop_ = true;
    if (ctx_) g_main_context_wakeup(ctx_);
    thread_.join();
  }
  bool owns_name() const { return owns_; }
  std::vector<Registration> registrations() {
    // Returns a copy, so the caller can read it while the watcher thread goes on appending.
    std::lock_guard lk(mu_);
    return regs_;
  }
  // Hands the watcher name to a fresh connection, as a restarted panel would.
  bool restart() {
    // Only leaves a request for run() and wakes it; the swap happens later on the watcher thread,
    // so the caller has to wait for its effects.
    std::lock_guard lk(mu_);
    restart_ = true;
    g_main_context_wakeup(ctx_);
    return true;
  }

 private:
  static constexpr const char* kXml = R"xml(<node>
    <interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
      <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
      <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
      <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
      <property name="ProtocolVersion" type="i" access="read"/>
    </interface></node>)xml";

  // Exports the watcher object, then asks for the name. In this order, a tray that reacts to the
  // name's appearance finds the object already there. True only if both steps succeeded.
  bool take(GDBusConnection* c) {
    // The lambdas capture nothing, since GDBus takes plain function pointers; the stub itself
    // arrives as the user data pointer. They run on the watcher thread, so regs_ needs the lock.
    static const GDBusInterfaceVTable vtable = {+[](GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                                    const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                                                    gpointer p) {
                                                  auto* self = static_cast<WatcherStub*>(p);
                                                  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
                                                    const char* service = nullptr;
                                                    g_variant_get(params, "(&s)", &service);
                                                    std::lock_guard lk(self->mu_);
                                                    self->regs_.push_back({service, sender});
                                                  }
                                                  // A null value stands for the empty reply. It
                                                  // answers the host registration too, which is
                                                  // acknowledged but not recorded. An item is stored
                                                  // before its caller gets this reply.
                                                  g_dbus_method_invocation_return_value(inv, nullptr);
                                                },
                                                +[](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                    const gchar* prop, GError**, gpointer) -> GVariant* {
                                                  if (g_strcmp0(prop, "IsStatusNotifierHostRegistered") == 0)
                                                    return g_variant_new_boolean(TRUE);
                                                  if (g_strcmp0(prop, "ProtocolVersion") == 0)
                                                    return g_variant_new_int32(0);
                                                  // The remaining property, the list of registered
                                                  // items, reads as empty whatever regs_ holds.
                                                  return g_variant_new_strv(nullptr, 0);
                                                },
                                                nullptr,
                                                {}};
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    const guint reg = g_dbus_connection_register_object(c, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this,
                                                        nullptr, nullptr);
    g_dbus_node_info_unref(info);
    GVariant* r =
        g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    guint32 got = 0;
    if (r) {
      g_variant_get(r, "(u)", &got);
      g_variant_unref(r);
    }
    // Reply 1 means this connection is now the name's primary owner. The request flag 4 asks not
    // to be queued, so a name held by another connection gives a different code and false.
    return reg && got == 1;
  }

  void run() {
    ctx_ = g_main_context_new();
    // GDBus delivers calls to the context that is the thread default when the object is
    // registered. Pushing this one first keeps the watcher answering on its own thread, even while
    // the test thread is blocked in a synchronous call.
    g_main_context_push_thread_default(ctx_);
    GDBusConnection* c = private_connection();
    // Set before started_, so the constructor's wait ends with owns_name() already settled.
    owns_ = c && take(c);
    {
      std::lock_guard lk(mu_);
      started_ = true;
    }
    cv_.notify_all();
    while (!stop_) {
      g_main_context_iteration(ctx_, TRUE);
      bool restart = false;
      {
        std::lock_guard lk(mu_);
        // Takes the request and clears it under one lock. Several restart() calls made before this
        // point lead to a single restart.
        std::swap(restart, restart_);
      }
      if (restart && c) {
        // Closing comes before the new connection's request because the name is not queued for:
        // while the old connection held it, take() would fail. regs_ is kept, so registrations
        // from before and after the restart add up.
        g_dbus_connection_close_sync(c, nullptr, nullptr);  // the old watcher goes away
        g_object_unref(c);
        c = private_connection();
        owns_ = c && take(c);
      }
    }
    if (c) {
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
    }
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  std::thread thread_;
  GMainContext* ctx_ = nullptr;
  // Guards started_, restart_ and regs_. owns_ and stop_ are atomic instead, and ctx_ is set by
  // the thread before it reports started_.
  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false, restart_ = false;
  std::atomic<bool> owns_{false}, stop_{false};
  std::vector<Registration> regs_;
};

struct TrayTest : ::testing::Test {
  std::unique_ptr<fake::FakeApp> app;
  GDBusConnection* host = nullptr;  // the host's own connection
  // Filled by the handlers that spec() installs: icon clicks go to events, ids of chosen menu
  // items to menu.
  std::vector<std::string> events, menu;

  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    ASSERT_NE(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs a private session bus";
    AppContext ctx;
    ctx.identifier = "com.example.traytest";
    auto built = fake::build(AppBuilder{}, std::move(ctx));
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
    host = private_connection();
    ASSERT_NE(host, nullptr);
  }
  void TearDown() override {
    if (host) g_object_unref(host);
  }

  TraySpec spec() {
    // The third item is both disabled and named with an underscore, so it serves the enabled check
    // and the label escaping check. On the bus the items are numbered from 1 in this order: show
    // is 1, profile 2, off 3 and quit 4.
    TraySpec s{.icon_png = icon_png(),
               .menu = {{"show", "显示主窗口"}, {"profile", "陪玩中心"}, {"off", "not_now", false}, {"quit", "退出"}}};
    s.on_menu = [this](AppHandle&, const std::string& id) { menu.push_back(id); };
    s.on_icon = [this](AppHandle&, const TrayIconEvent& e) {
      const char* button = e.button == TrayIconEvent::Button::Left    ? "left"
                           : e.button == TrayIconEvent::Button::Right ? "right"
                                                                      : "middle";
      events.push_back(std::string(e.kind == TrayIconEvent::Kind::Click ? "click " : "other ") + button);
    };
    return s;
  }

  // The bus daemon answers this call, not the tray, so it can block this thread without as_host().
  // A failed call gives an empty list.
  std::vector<std::string> item_names() {
    GVariant* r = g_dbus_connection_call_sync(host, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    std::vector<std::string> out;
    if (!r) return out;
    GVariantIter* it = nullptr;
    const char* name = nullptr;
    g_variant_get(r, "(as)", &it);
    // The names are borrowed from the reply, so they are copied into strings before it is
    // released.
    while (g_variant_iter_next(it, "&s", &name))
      if (g_str_has_prefix(name, kItemPrefix)) out.push_back(name);
    g_variant_iter_free(it);
    g_variant_unref(r);
    return out;
  }

  // A call from the host to the tray; the reply, or the error's text prefixed "error: ".
  std::string call(const std::string& service, const char* path, const char* iface, const char* method,
                   GVariant* params) {
    // The tray is served by this thread's main context, so a blocking call made directly from here
    // would wait for an answer that only this thread can give, until the 5 second time-out.
    return as_host([&]() -> std::string {
      GError* err = nullptr;
      GVariant* r = g_dbus_connection_call_sync(host, service.c_str(), path, iface, method, params, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
      if (!r) {
        std::string msg = std::string("error: ") + (err ? err->message : "?");
        if (err) g_error_free(err);
        return msg;
      }
      // Replies are compared as GVariant text without type annotations: a method that returns
      // nothing prints as "()", a string property as "(<'Active'>,)".
      gchar* text = g_variant_print(r, FALSE);
      std::string out = text;
      g_free(text);
      g_variant_unref(r);
      return out;
    });
  }
};

}  // namespace

TEST_F(TrayTest, without_a_watcher_it_is_a_status_icon_and_exports_nothing) {
  auto tray = gtk::make_tray(*app, spec(), "com.example.traytest");
  ASSERT_TRUE(tray) << tray.error();
  EXPECT_TRUE(item_names().empty());
}

TEST_F(TrayTest, under_a_status_notifier_host_the_left_click_reaches_the_icon_handler_and_the_menu_is_served) {
  WatcherStub watcher;
  ASSERT_TRUE(watcher.owns_name());
  auto tray = gtk::make_tray(*app, spec(), "com.example.traytest");
  ASSERT_TRUE(tray) << tray.error();

  // Registered once, under a name its own connection owns.
  auto regs = watcher.registrations();
  // Stops the test here on any other count, as regs[0] is read next.
  ASSERT_EQ(regs.size(), 1u);
  const std::string service = regs[0].service;
  EXPECT_TRUE(service.starts_with(kItemPrefix)) << service;
  EXPECT_EQ(item_names(), std::vector<std::string>{service});
  EXPECT_EQ(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                 g_variant_new("(s)", service.c_str())),
            "('" + regs[0].sender + "',)");

  auto prop = [&](const char* name) {
    return call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  };
  struct Prop {
    const char* name;
    std::string value;
  };
  const std::vector<Prop> props = {
      {"Id", "(<'com.example.traytest'>,)"},         {"Status", "(<'Active'>,)"},
      {"Category", "(<'ApplicationStatus'>,)"},      {"ItemIsMenu", "(<false>,)"},
      {"Menu", "(<objectpath '/MenuBar'>,)"},        {"Title", "(<''>,)"},
      {"ToolTip", "(<('', @a(iiay) [], '', '')>,)"},
  };
  for (const Prop& p : props) EXPECT_EQ(prop(p.name), p.value) << p.name;
  // The icon: 16 x 16 ARGB in network order, every pixel FF E6 4D 1A.
  const std::string pixmap = prop("IconPixmap");
  // In the printed text only the first byte of the array carries the word byte. The prefix covers
  // the first pixel and the start of the second.
  EXPECT_TRUE(pixmap.starts_with("(<[(16, 16, [byte 0xff, 0xe6, 0x4d, 0x1a, 0xff, 0xe6,")) << pixmap.substr(0, 80);

  // Clicks as the host reports them: left is the icon handler's left click, not the menu.
  EXPECT_EQ(call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 5, 6)),
            "()");
  EXPECT_EQ(events, std::vector<std::string>{"click left"});
  call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "SecondaryActivate", g_variant_new("(ii)", 5, 6));
  call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu", g_variant_new("(ii)", 5, 6));
  call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll", g_variant_new("(is)", 1, "vertical"));
  // Three clicks from four calls: SecondaryActivate arrives as middle and ContextMenu as right,
  // while Scroll adds nothing.
  EXPECT_EQ(events, (std::vector<std::string>{"click left", "click middle", "click right"}));
  EXPECT_TRUE(menu.empty());

  // The menu as a host reads it: the items in order, labels escaped for mnemonics.
  const std::string layout = call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  // A single underscore in a dbusmenu label marks a mnemonic, so a literal one is doubled: not_now
  // becomes not__now.
  const std::vector<std::string> in_order = {"'显示主窗口'", "'陪玩中心'", "'not__now'", "'退出'"};
  std::size_t at = 0;
  for (const std::string& label : in_order) {
    const std::size_t found = layout.find("'label': <" + label + ">", at);
    ASSERT_NE(found, std::string::npos) << label << " in " << layout;
    // The next search starts from this match, so a label that is present but out of order fails.
    at = found;
  }
  EXPECT_NE(layout.find("(4, {'type': <'standard'>, 'label': <'退出'>, 'enabled': <true>"), std::string::npos)
      << layout;
  EXPECT_NE(layout.find("'label': <'not__now'>, 'enabled': <false>"), std::string::npos) << layout;
  EXPECT_EQ(call(service, "/MenuBar", "com.canonical.dbusmenu", "GetProperty", g_variant_new("(is)", 2, "label")),
            "(<'陪玩中心'>,)");
  EXPECT_EQ(call(service, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0)), "(false,)");

  // Menu events: a click on an enabled item reports its id; hovering, a disabled item and an
  // unknown id report nothing (the unknown one is an error).
  auto event = [&](int id, const char* kind) {
    return call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", id, kind, g_variant_new_int32(0), 0u));
  };
  EXPECT_EQ(event(2, "clicked"), "()");
  EXPECT_EQ(event(1, "hovered"), "()");
  EXPECT_EQ(event(3, "clicked"), "()");
  EXPECT_TRUE(event(99, "clicked").starts_with("error: ")) << event(99, "clicked");
  // Of the four ids sent, only the click on 2 left a trace. Item 3 is known, so its click is
  // answered normally, but being disabled it does not reach the handler.
  EXPECT_EQ(menu, std::vector<std::string>{"profile"});
  EXPECT_EQ(events.size(), 3u);

  // The group forms answer for the known ids and name the unknown ones; a scroll does nothing.
  EXPECT_EQ(call(service, "/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties",
                 g_variant_new_parsed("([2, 99], ['label'])")),
            "([(2, {'label': <'陪玩中心'>})],)");
  EXPECT_EQ(call(service, "/MenuBar", "com.canonical.dbusmenu", "AboutToShowGroup", g_variant_new_parsed("([0, 99],)")),
            "([], [99])");
  EXPECT_EQ(call(service, "/MenuBar", "com.canonical.dbusmenu", "EventGroup",
                 g_variant_new_parsed("([(4, 'clicked', <0>, uint32 0), (99, 'clicked', <0>, uint32 0),"
                                      " (3, 'clicked', <0>, uint32 0)],)")),
            "([99],)");
  // In the group, 4 adds quit, 99 comes back as unknown, and the disabled 3 is neither reported
  // nor listed as an error.
  EXPECT_EQ(menu, (std::vector<std::string>{"profile", "quit"}));
  EXPECT_EQ(call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll",
                 g_variant_new("(is)", 1, "vertical")),
            "()");
  EXPECT_EQ(events.size(), 3u);

  // A restarted watcher is told about the item again.
  watcher.restart();
  // The first registration stays in the list, so a second entry shows that the item registered
  // again. The main context has to be served meanwhile for the tray to notice the new watcher.
  EXPECT_TRUE(serve_until([&] { return watcher.registrations().size() >= 2; }));
  ASSERT_GE(watcher.registrations().size(), 2u);
  EXPECT_EQ(watcher.registrations().back().service, service);

  // Dropping the tray gives the name back.
  tray->reset();
  EXPECT_TRUE(serve_until([&] { return item_names().empty(); }));
}
