/*
 * Makes X.509 certificates with OpenSSL and writes them as PEM. The TestPki constructor creates a
 * temporary directory and two self-signed P-256 CAs, whose certificates go to disk while their
 * keys stay in memory; leaf() then signs with one of them and writes a certificate and key pair.
 * One serial counter numbers the certificates and names the leaf files. A failure reported through
 * die() aborts the process.
 */
#include "testing/pki.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace velq::fakes {

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "test PKI: %s failed\n", what);
  ERR_print_errors_fp(stderr);
  std::abort();
}

EVP_PKEY* new_key() {
  EVP_PKEY* k = EVP_EC_gen("P-256");
  if (!k) die("key generation");
  return k;
}

// The context gives OpenSSL the subject and issuer certificates. "hash" digests the subject's
// public key, so make_cert must set that key before calling this. X509_add_ext stores a copy, so
// ext is still ours to free.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || !X509_add_ext(cert, ext, -1)) die("certificate extension");
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed certificate, with its own name as issuer and its own key for
// signing. Signing comes last because the signature covers the fields and extensions set before
// it.
X509* make_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key, int serial, bool ca,
                const std::string& san) {
  X509* c = X509_new();
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 30L * 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
  X509* iss = issuer ? issuer : c;
  if (ca) {
    add_ext(c, iss, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(c, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(c, iss, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(c, iss, NID_key_usage, "critical,digitalSignature");
    add_ext(c, iss, NID_ext_key_usage, "serverAuth");
    add_ext(c, iss, NID_subject_alt_name, san.c_str());
  }
  add_ext(c, iss, NID_subject_key_identifier, "hash");
  if (!X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256())) die("certificate signing");
  return c;
}

void write_pem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "we");
  if (!f) die("writing PEM");
  if (cert && !PEM_write_X509(f, cert)) die("PEM certificate");
  if (key && !PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr)) die("PEM key");
  std::fclose(f);
}

// Kept outside the class because an atexit handler takes no arguments.
std::string g_dir_to_remove;
void remove_dir() {
  std::error_code ec;
  if (!g_dir_to_remove.empty()) std::filesystem::remove_all(g_dir_to_remove, ec);
}

}  // namespace

TestPki& TestPki::shared() {
  static TestPki* pki = new TestPki();  // lives for the process; the directory goes at exit
  return *pki;
}

TestPki::TestPki() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velq-pki-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) die("mkdtemp");
  dir_ = tmpl;
  g_dir_to_remove = dir_;
  std::atexit(remove_dir);

  auto* ca_key = new_key();
  auto* ca = make_cert(ca_key, "velq test CA", nullptr, nullptr, serial_++, true, "");
  auto* rogue_key = new_key();
  auto* rogue = make_cert(rogue_key, "velq untrusted CA", nullptr, nullptr, serial_++, true, "");
  ca_file_ = dir_ + "/ca.pem";
  rogue_file_ = dir_ + "/untrusted-ca.pem";
  write_pem(ca_file_, ca, nullptr);
  write_pem(rogue_file_, rogue, nullptr);
  ca_ = ca;
  ca_key_ = ca_key;
  rogue_ = rogue;
  rogue_key_ = rogue_key;
}

CertFiles TestPki::leaf(const std::vector<std::string>& dns_names, Issuer issuer) {
  // Guards serial_, so two threads cannot get the same number and overwrite each other's files.
  static std::mutex m;
  std::lock_guard lock(m);
  std::string san;
  for (const auto& n : dns_names) san += "DNS:" + n + ",";
  san += "IP:127.0.0.1";
  X509* iss = static_cast<X509*>(issuer == Issuer::trusted ? ca_ : rogue_);
  EVP_PKEY* iss_key = static_cast<EVP_PKEY*>(issuer == Issuer::trusted ? ca_key_ : rogue_key_);
  EVP_PKEY* key = new_key();
  // The two CAs took 1 and 2, so the first leaf is 3 and lands in leaf-3.pem and leaf-3.key.
  const int serial = serial_++;
  X509* cert = make_cert(key, dns_names.empty() ? "localhost" : dns_names.front(), iss, iss_key, serial, false, san);
  CertFiles out;
  out.cert_file = dir_ + "/leaf-" + std::to_string(serial) + ".pem";
  out.key_file = dir_ + "/leaf-" + std::to_string(serial) + ".key";
  write_pem(out.cert_file, cert, nullptr);
  write_pem(out.key_file, nullptr, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace velq::fakes
