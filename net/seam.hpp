// HttpSeam: what a test may change about how a client reaches its server, and nothing more.
//   - extra_ca_file: PEM certificates trusted in addition to the system store (a test CA);
//   - connect_to:   "host:port" -> loopback port, keeping the name for SNI, Host and certificate checks.
// There is no switch that turns verification off. Production code passes a default-constructed seam.
//
//   net::HttpSeam seam{.extra_ca_file = pki.ca_file(), .connect_to = {{"files.test", 443, server.port()}}};
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velq::net {

struct ConnectTo {
  std::string host;                 // as it appears in the URL (lower case)
  std::uint16_t port = 443;         // as it appears in the URL (default port when none is written)
  std::uint16_t loopback_port = 0;  // connect to 127.0.0.1 at this port instead
};

struct HttpSeam {
  std::optional<std::string> extra_ca_file;
  std::vector<ConnectTo> connect_to;

  // The loopback port replacing host:port, if any.
  std::optional<std::uint16_t> redirect(const std::string& host, std::uint16_t port) const {
    for (const auto& c : connect_to)
      if (c.host == host && c.port == port) return c.loopback_port;
    return std::nullopt;
  }
};

}  // namespace velq::net
