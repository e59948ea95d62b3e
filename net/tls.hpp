// Process-wide TLS policy: installed once at start-up, before any client exists, and applied by every
// client factory of this library (libcurl handles and the WebSocket client's SSL contexts).
// The policy: TLS >= 1.2; three TLS 1.3 AEAD suites and six ECDHE AEAD suites for TLS 1.2; key exchange
// over X25519, P-256 and P-384; the peer's certificate and host name verified against the system store.
//
// A test may add trust (a test CA) and redirect host:port to loopback through `HttpSeam` (net/seam.hpp);
// nothing here can turn verification off.
//
//   if (auto r = velq::net::install_tls_policy(); !r) { fmt::print(stderr, "{}\n", r.error()); std::exit(1); }
//   ...
//   auto client = TRY(velq::net::HttpClient::create(opts));   // fails if no policy was installed
#pragma once

#include <string_view>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include "base/result.hpp"
#include "net/seam.hpp"

namespace velq::net {

struct TlsPolicy {
  std::string_view tls13_suites;   // OpenSSL TLS 1.3 ciphersuite list
  std::string_view tls12_ciphers;  // OpenSSL cipher list for TLS 1.2
  std::string_view groups;         // key-exchange groups
  int min_version;                 // TLS1_2_VERSION
};

// The one policy this program uses.
const TlsPolicy& default_tls_policy();

// Installs the policy for the process. A second call fails ("TLS policy already installed").
Result<void> install_tls_policy();
// Installs it unless it is already installed (for tests and tools that share a process).
void ensure_tls_policy();
// The installed policy, or null when none was installed yet.
const TlsPolicy* installed_tls_policy();

// Applies the installed policy to an OpenSSL context: versions, suites, groups, peer verification
// against the system store plus the seam's extra CA. Fails when no policy is installed.
Result<void> apply_tls_policy(SSL_CTX* ctx, const HttpSeam& seam);
enum class PeerCheck {
  verify,      // chain against the system store plus the seam's extra CA, and the host name
  unverified,  // only for a local endpoint whose own certificate cannot be checked (a game's API)
};
// Applies the installed policy to a libcurl handle: TLS >= 1.2, suites and groups as libcurl
// options and, authoritative, the policy on the handle's SSL context (the overload above) from
// libcurl's context callback; the peer checked as `peer` says. The callback keeps a pointer to
// `seam`, which must outlive the handle's transfers. Fails when no policy is installed.
Result<void> apply_tls_policy(CURL* c, const HttpSeam& seam, PeerCheck peer = PeerCheck::verify);
// Adds the PEM certificates of `pem_file` to the context's trust store (keeping what is there).
Result<void> add_trust_file(SSL_CTX* ctx, const std::string& pem_file);

// The last OpenSSL error of this thread as text (drains the queue).
std::string openssl_error_text();

}  // namespace velq::net
