// The message form of a JSON page call over the script message handler, as pure functions shared
// by the GTK backend and its tests. The page's bridge world sends one text per call,
// "<key>\n<JSON arguments>\n<command>" (JSON.stringify never writes a raw line break, so the
// command may hold any character); the reply is one text tagged by its first character:
// 'j' + JSON result, 'e' + error text, 'b' + the token of a byte reply that the page then takes
// with a POST to velq://localhost/__velq_reply__/<token>.
//
//   auto m = split_page_message(text);
//   if (!m) refuse(PageRefusal::MissingKey);
//   else if (!same_key(m->key, expected)) refuse(PageRefusal::WrongKey);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace velq::shell {

inline constexpr std::string_view kReplyPathPrefix = "/__velq_reply__/";

struct PageMessage {
  std::string_view key;
  std::string_view json;
  std::string_view command;
};

// The three parts; nullopt when the text lacks a key or a separator.
std::optional<PageMessage> split_page_message(std::string_view text);

// Compares two keys in time that depends only on their lengths.
bool same_key(std::string_view a, std::string_view b);

// A fresh random key: 32 lower-case hex digits.
std::string new_page_key();

// The reply text of a JSON or error reply ('j' / 'e' + text); a byte reply is 'b' + `token`.
std::string encode_page_reply(const Reply& r);
std::string byte_reply_text(std::string_view token);

// For a path under the reply prefix, the token; nullopt for any other path.
std::optional<std::string_view> reply_token(std::string_view path);

// Why a page message was refused.
enum class PageRefusal { MissingKey, WrongKey, NotOurPage, Malformed };
std::string_view refusal_text(PageRefusal r);

}  // namespace velq::shell
