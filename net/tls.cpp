/*
 * Holds one process-wide TLS policy and applies it to OpenSSL contexts and libcurl handles.
 * Installing it stores a pointer in an atomic, and both apply_tls_policy overloads return an error
 * while that pointer is null. The libcurl overload sets handle options and registers a callback;
 * when libcurl later builds its SSL context, the callback applies the policy again to that
 * context. OpenSSL reports errors through a per-thread queue, so failures here either drain it
 * into a message or clear it.
 */
#include "net/tls.hpp"

#include <atomic>
#include <cstdio>
#include <memory>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace velq::net {

namespace {
constexpr TlsPolicy kPolicy{
    .tls13_suites = "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256",
    .tls12_ciphers =
        "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
        "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305",
    .groups = "X25519:P-256:P-384",
    .min_version = TLS1_2_VERSION,
};
std::atomic<const TlsPolicy*> g_installed{nullptr};
}  // namespace

const TlsPolicy& default_tls_policy() { return kPolicy; }

Result<void> install_tls_policy() {
  const TlsPolicy* expected = nullptr;
  // The exchange lets one caller win even when several threads install at once; the others get the
  // error.
  if (!g_installed.compare_exchange_strong(expected, &kPolicy)) return Err("TLS policy already installed");
  if (OPENSSL_init_ssl(0, nullptr) != 1) {
    // Puts null back so that a failed start does not count as installed and a later call can try
    // again.
    g_installed = nullptr;
    return Errf("TLS initialisation failed: {}", openssl_error_text());
  }
  return {};
}

void ensure_tls_policy() { (void)install_tls_policy(); }

const TlsPolicy* installed_tls_policy() { return g_installed.load(); }

std::string openssl_error_text() {
  std::string out;
  // Each call takes the oldest entry off the queue and returns 0 when it is empty, so the text
  // lists errors in the order they arose.
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out.empty() ? std::string("unknown TLS error") : out;
}

Result<void> add_trust_file(SSL_CTX* ctx, const std::string& pem_file) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(pem_file.c_str(), "re"), &std::fclose);
  if (!f) return Errf("cannot open CA file {}", pem_file);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  int added = 0;
  while (X509* cert = PEM_read_X509(f.get(), nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // a duplicate is not an error worth reporting
    // The store holds its own reference to the certificate, so this one must be released.
    X509_free(cert);
    // Counts certificates read, not added, so a file that holds only duplicates still succeeds.
    ++added;
  }
  // The loop ends on a failed read, and even a plain end of file leaves an error queued. Left
  // there, it would show up in the text of some later failure.
  ERR_clear_error();
  if (added == 0) return Errf("no certificate in CA file {}", pem_file);
  return {};
}

namespace {

Result<void> apply_protocol(SSL_CTX* ctx, const TlsPolicy& p) {
  // The policy holds string views, while OpenSSL wants null-terminated text, hence the temporary
  // strings.
  if (SSL_CTX_set_min_proto_version(ctx, p.min_version) != 1 ||
      SSL_CTX_set_ciphersuites(ctx, std::string(p.tls13_suites).c_str()) != 1 ||
      SSL_CTX_set_cipher_list(ctx, std::string(p.tls12_ciphers).c_str()) != 1 ||
      SSL_CTX_set1_groups_list(ctx, std::string(p.groups).c_str()) != 1)
    return Errf("cannot apply TLS policy: {}", openssl_error_text());
  return {};
}

// The seam pointer is the one given as CURLOPT_SSL_CTX_DATA. Any result other than CURLE_OK makes
// libcurl give up the connection.
CURLcode on_ssl_ctx_verified(CURL*, void* ssl_ctx, void* seam) {
  return apply_tls_policy(static_cast<SSL_CTX*>(ssl_ctx), *static_cast<const HttpSeam*>(seam)) ? CURLE_OK
                                                                                               : CURLE_SSL_CERTPROBLEM;
}

CURLcode on_ssl_ctx_unverified(CURL*, void* ssl_ctx, void*) {
  const TlsPolicy* p = installed_tls_policy();
  // Versions, suites and groups still apply when the peer is not checked; only verification is
  // switched off.
  if (!p || !apply_protocol(static_cast<SSL_CTX*>(ssl_ctx), *p)) return CURLE_SSL_CIPHER;
  SSL_CTX_set_verify(static_cast<SSL_CTX*>(ssl_ctx), SSL_VERIFY_NONE, nullptr);
  return CURLE_OK;
}

}  // namespace

Result<void> apply_tls_policy(SSL_CTX* ctx, const HttpSeam& seam) {
  const TlsPolicy* p = installed_tls_policy();
  if (!p) return Err("TLS policy not installed");
  TRY(apply_protocol(ctx, *p));
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // A system store that cannot be loaded is not fatal: verification stays on, so its certificates
  // are simply not trusted. The extra CA can still be added.
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) ERR_clear_error();
  if (seam.extra_ca_file) TRY(add_trust_file(ctx, *seam.extra_ca_file));
  return {};
}

Result<void> apply_tls_policy(CURL* c, const HttpSeam& seam, PeerCheck peer) {
  const TlsPolicy* p = installed_tls_policy();
  if (!p) return Err("TLS policy not installed");
  // Decides four options together: the chain check, the host name check (2 demands a match), the
  // callback and its data. The context overload does not check the host name, so that rests on the
  // libcurl option.
  const bool verify = peer == PeerCheck::verify;
  // libcurl copies string options.
  const bool ok =
      curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_SSL_CIPHER_LIST, std::string(p->tls12_ciphers).c_str()) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_TLS13_CIPHERS, std::string(p->tls13_suites).c_str()) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_SSL_EC_CURVES, std::string(p->groups).c_str()) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, verify ? &on_ssl_ctx_verified : &on_ssl_ctx_unverified) ==
          CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, verify ? const_cast<HttpSeam*>(&seam) : nullptr) == CURLE_OK;
  if (!ok) return Err("cannot apply TLS policy to a libcurl handle");
  // A test CA added per connection must not be cached away from the next handle.
  if (verify && seam.extra_ca_file) curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  return {};
}

}  // namespace velq::net
