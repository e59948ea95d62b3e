// URL parsing and serialisation after the WHATWG rules, for the special schemes (http, https, ws, wss,
// ftp, file); other schemes parse into an opaque form. The parser lower-cases scheme and host, drops the
// scheme's default port, treats "\" as "/" in special URLs, resolves "." and ".." segments (also their
// "%2e" spellings), decodes and checks the host (IPv4 numbers normalised, IPv6 compressed) and
// percent-encodes what each part requires. `href()` is the normalised text form.
//
//   auto u = TRY(velq::net::parse_url(" HTTPS://Files.Test:443/a/./b/../c.zip "));
//   u.href();    // "https://files.test/a/c.zip"
//   u.port;      // nullopt (443 is the default)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velq::net {

struct Url {
  std::string scheme;    // lower case, without ':'
  std::string username;  // percent-encoded; empty when none
  std::optional<std::string> password;
  std::optional<std::string> host;      // serialised host; none for opaque URLs without authority
  std::optional<std::uint16_t> port;    // none when absent or the scheme's default
  std::string path;                     // "/..." for special schemes; the opaque path otherwise
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  bool special() const;
  // The port to connect to: the explicit one or the scheme's default (0 when the scheme has none).
  std::uint16_t port_or_default() const;
  std::string href() const;
  // Path and query as sent in a request line ("/a/b?x=1").
  std::string target() const;
};

// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses an absolute URL. The error text names what is wrong ("relative URL without a base", ...).
Result<Url> parse_url(std::string_view input);

}  // namespace velq::net
