// JSON page calls over a reply-capable script message handler. The handler lives in an isolated
// script world whose one script runs in the top frame of our pages only, so no page script and
// no frame (cross-origin, data:, srcdoc, or one of our pages framed elsewhere) can see it. The
// page's own bridge reaches that world through a detached DOM node the two worlds share (found
// by a handshake at document start, before any page script or frame exists). Every message also
// carries the webview's key, new for each document and pushed into the isolated world only; a
// message with a wrong or missing key, from a webview that is not our window's, or from a page
// outside velq://localhost/ is refused (the first refusal per document is logged). Byte replies
// are kept under a one-time token that the page takes over the page scheme.
//
//   MessageBridge bridge(app, [&](Invocation inv) { router.route(app, std::move(inv), true); });
//   bridge.attach(ucm, view, "main");                  // each new window, main thread
//   if (auto bytes = bridge.take_reply(token)) ...     // POST velq://localhost/__velq_reply__/<token>
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_message.hpp"
#include "shell/shell.hpp"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserScript WebKitUserScript;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

namespace velq::shell::gtk {

inline constexpr const char* kBridgeWorld = "velq-bridge";
inline constexpr const char* kBridgeHandler = "velq";

class MessageBridge {
 public:
  using Route = std::function<void(Invocation)>;

  MessageBridge(AppHandle& app, Route route);
  ~MessageBridge();
  MessageBridge(const MessageBridge&) = delete;
  MessageBridge& operator=(const MessageBridge&) = delete;

  // Main thread: adds the bridge world to a new window's content manager and watches its view.
  void attach(WebKitUserContentManager* ucm, WebKitWebView* view, const std::string& label);
  // Main thread: the byte reply kept under `token`, once.
  std::optional<Bytes> take_reply(std::string_view token);
  // The key of the document `view` shows now (empty before its first document); for tests.
  std::string key_of(WebKitWebView* view) const;

  struct Channel;

 private:
  friend struct BridgeSignals;
  void receive(const std::shared_ptr<Channel>& ch, JSCValue* value, WebKitScriptMessageReply* reply);
  void refuse(Channel& ch, JSCValue* value, WebKitScriptMessageReply* reply, PageRefusal why);
  void new_document(Channel& ch);
  void send_reply(WebKitScriptMessageReply* reply, JSCValue* value, Reply r);
  std::string keep_bytes(Bytes b);

  AppHandle& app_;
  Route route_;
  WebKitUserScript* script_ = nullptr;
  std::vector<std::weak_ptr<Channel>> channels_;
  struct Kept {
    Bytes bytes;
    std::chrono::steady_clock::time_point at;
  };
  std::map<std::string, Kept, std::less<>> kept_;
};

}  // namespace velq::shell::gtk
