/*
 * Turns signed messages from a page into command invocations and carries the answers back. Each
 * attached window gets a channel shared by two signal handlers: one gives it a new key when a
 * document commits, the other passes messages to receive(), which checks window, address, form and
 * key in turn before it routes. Answers return through send_reply, directly as text or, for bytes,
 * as a token whose data waits in kept_ until take_reply. This state has no lock, so the calls
 * belong on the main thread.
 */
#include "shell/gtk/message_bridge.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>

#include "shell/gtk/bridge_world_js.hpp"  // kWorldScript, from js/world_bridge.js
#include "shell/gtk/gtk_app.hpp"
#include "shell/ipc.hpp"
#include "shell/page_message.hpp"

namespace velq::shell::gtk {

namespace {

constexpr auto kKeepReplies = std::chrono::seconds(60);

// Holds one reference of the reply and of the message value (whose context builds the answer).
struct ReplyRef {
  WebKitScriptMessageReply* reply = nullptr;
  JSCValue* value = nullptr;
  ReplyRef(WebKitScriptMessageReply* r, JSCValue* v)
      : reply(webkit_script_message_reply_ref(r)), value(JSC_VALUE(g_object_ref(v))) {}
  // The source is left null, so its destructor releases nothing and each reference is dropped
  // once.
  ReplyRef(ReplyRef&& o) noexcept : reply(std::exchange(o.reply, nullptr)), value(std::exchange(o.value, nullptr)) {}
  ReplyRef& operator=(ReplyRef&&) = delete;
  ~ReplyRef() {
    if (reply) webkit_script_message_reply_unref(reply);
    if (value) g_object_unref(value);
  }
};

void free_string(gpointer p) { delete static_cast<std::string*>(p); }

}  // namespace

// The two signal closures own this jointly and channels_ only watches it, so it ends when both are
// gone. bridge and view are borrowed pointers.
struct MessageBridge::Channel {
  MessageBridge* bridge = nullptr;
  std::string label;
  WebKitWebView* view = nullptr;
  std::string key;
  bool refusal_logged = false;
};

using ChannelPtr = std::shared_ptr<MessageBridge::Channel>;

struct BridgeSignals {
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    const ChannelPtr& ch = *static_cast<ChannelPtr*>(data);
    ch->bridge->receive(ch, value, reply);
    return TRUE;
  }
  static void on_load(WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
    // Commit is the point where the new document replaces the old one; before it the previous page
    // is still shown, and its key must keep working.
    if (ev != WEBKIT_LOAD_COMMITTED) return;
    const ChannelPtr& ch = *static_cast<ChannelPtr*>(data);
    ch->bridge->new_document(*ch);
  }
  static void drop(gpointer data, GClosure*) { delete static_cast<ChannelPtr*>(data); }
};

MessageBridge::MessageBridge(AppHandle& app, Route route) : app_(app), route_(std::move(route)) {
  const char* allow[] = {"velq://localhost/*", nullptr};
  script_ = webkit_user_script_new_for_world(kWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
}

MessageBridge::~MessageBridge() {
  if (script_) webkit_user_script_unref(script_);
}

void MessageBridge::attach(WebKitUserContentManager* ucm, WebKitWebView* view, const std::string& label) {
  auto ch = std::make_shared<Channel>();
  ch->bridge = this;
  ch->label = label;
  ch->view = view;
  webkit_user_content_manager_add_script(ucm, script_);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandler, kBridgeWorld);
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  // Each connection gets its own shared pointer on the heap, which drop deletes when the closure
  // goes.
  g_signal_connect_data(ucm, signal.c_str(), G_CALLBACK(BridgeSignals::on_message), new ChannelPtr(ch),
                        BridgeSignals::drop, GConnectFlags(0));
  g_signal_connect_data(view, "load-changed", G_CALLBACK(BridgeSignals::on_load), new ChannelPtr(ch),
                        BridgeSignals::drop, GConnectFlags(0));
  std::erase_if(channels_, [](const std::weak_ptr<Channel>& c) { return c.expired(); });
  channels_.push_back(ch);
}

void MessageBridge::new_document(Channel& ch) {
  // The key goes into the script below between single quotes as it is, so new_page_key must not
  // return quotes or backslashes.
  ch.key = new_page_key();
  ch.refusal_logged = false;
  // The key may arrive before the world's script has run; it then waits in the world's global.
  const std::string push =
      fmt::format("(globalThis.__velqKey || ((k) => {{ globalThis.__velqEarlyKey = k; }}))('{}');", ch.key);
  webkit_web_view_evaluate_javascript(ch.view, push.c_str(), static_cast<gssize>(push.size()), kBridgeWorld, nullptr,
                                      nullptr, nullptr, nullptr);
}

std::string MessageBridge::key_of(WebKitWebView* view) const {
  for (const auto& weak : channels_)
    if (auto ch = weak.lock(); ch && ch->view == view) return ch->key;
  return {};
}

void MessageBridge::refuse(Channel& ch, JSCValue* value, WebKitScriptMessageReply* reply, PageRefusal why) {
  if (!ch.refusal_logged) {
    ch.refusal_logged = true;
    std::string_view text = refusal_text(why);
    std::fprintf(stderr, "[bridge] refused a page message on window `%s`: %.*s\n", ch.label.c_str(),
                 static_cast<int>(text.size()), text.data());
  }
  // Each refusal gets the same answer; the reason goes to the log alone.
  send_reply(reply, value, Reply::error("forbidden origin"));
}

void MessageBridge::receive(const ChannelPtr& ch, JSCValue* value, WebKitScriptMessageReply* reply) {
  WindowPtr w = app_.get_window(ch->label);
  const char* uri = webkit_web_view_get_uri(ch->view);
  // The label alone is not enough: the window found by it must still hold the very view that sent
  // the message.
  if (!w || web_view(*w) != ch->view || !uri || !is_local_page_uri(uri))
    return refuse(*ch, value, reply, PageRefusal::NotOurPage);
  if (!jsc_value_is_string(value)) return refuse(*ch, value, reply, PageRefusal::Malformed);
  GBytes* raw = jsc_value_to_string_as_bytes(value);
  gsize len = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(raw, &len));
  auto m = split_page_message(std::string_view(data ? data : "", len));
  if (!m) {
    g_bytes_unref(raw);
    return refuse(*ch, value, reply, PageRefusal::MissingKey);
  }
  // Until the first document commits the channel's key is empty, and an empty key in a message
  // must not match it.
  if (ch->key.empty() || !same_key(m->key, ch->key)) {
    g_bytes_unref(raw);
    return refuse(*ch, value, reply, PageRefusal::WrongKey);
  }
  Invocation inv;
  // m points into raw, so the command and the text are copied before the bytes are released.
  inv.command.assign(m->command);
  inv.body_text.assign(m->json);
  g_bytes_unref(raw);
  auto body = decode_invoke_body("application/json", std::string_view(inv.body_text));
  if (!body) return send_reply(reply, value, Reply::error(body.error()));
  inv.body = std::move(*body);
  inv.label = ch->label;
  inv.window = std::move(w);
  // The answer may come after this handler has returned, so the responder owns references to the
  // reply and the value.
  inv.responder = main_thread_responder(app_, [this, ref = ReplyRef(reply, value)](Reply r) {
    send_reply(ref.reply, ref.value, std::move(r));
  });
  route_(std::move(inv));
}

void MessageBridge::send_reply(WebKitScriptMessageReply* reply, JSCValue* value, Reply r) {
  // The GBytes below borrows this text without a copy, and free_string deletes the string when the
  // last reference goes.
  auto* text = new std::string(r.kind == Reply::Kind::Bytes ? byte_reply_text(keep_bytes(std::move(r.bytes)))
                                                            : encode_page_reply(r));
  GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(), free_string, text);
  JSCValue* out = jsc_value_new_string_from_bytes(jsc_value_get_context(value), bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, out);
  g_object_unref(out);
}

std::string MessageBridge::keep_bytes(Bytes b) {
  const auto now = std::chrono::steady_clock::now();
  // Old entries are dropped only here, when another byte reply is stored: one kept at second 0
  // survives a call at 60 and goes with one at 61. An untaken reply can thus stay longer.
  std::erase_if(kept_, [&](const auto& e) { return now - e.second.at > kKeepReplies; });
  std::string token = new_page_key();
  kept_.emplace(token, Kept{std::move(b), now});
  return token;
}

std::optional<Bytes> MessageBridge::take_reply(std::string_view token) {
  auto it = kept_.find(token);
  if (it == kept_.end()) return std::nullopt;
  // Moved out and erased, so a second call with the same token finds nothing.
  Bytes out = std::move(it->second.bytes);
  kept_.erase(it);
  return out;
}

}  // namespace velq::shell::gtk
