// Test PKI, generated at run time with OpenSSL (nothing private is committed, nothing expires in the tree).
// One trusted test CA, one second CA that no test trusts, and leaf certificates for chosen host names
// (each leaf also names 127.0.0.1). Files are PEM in a private temporary directory removed at exit.
//
// Trust the CA through net::HttpSeam{.extra_ca_file = pki.ca_file()}; a leaf from `untrusted()` or with
// the wrong name must then fail verification.
//
//   auto& pki = velq::fakes::TestPki::shared();
//   auto good = pki.leaf({"files.test"});                  // signed by the trusted CA
//   auto rogue = pki.leaf({"files.test"}, Issuer::untrusted);
//   auto server = FakeServer::start({.tls = true, .cert = good});
#pragma once

#include <string>
#include <vector>

namespace velq::fakes {

struct CertFiles {
  std::string cert_file;  // leaf certificate (PEM)
  std::string key_file;   // its private key (PEM)
};

enum class Issuer { trusted, untrusted };

class TestPki {
 public:
  // The process's PKI, generated on first use. Aborts the test binary if OpenSSL fails.
  static TestPki& shared();

  const std::string& dir() const { return dir_; }
  const std::string& ca_file() const { return ca_file_; }  // the trusted test CA
  const std::string& untrusted_ca_file() const { return rogue_file_; }
  // A leaf for these DNS names (plus IP 127.0.0.1), valid from an hour ago for 30 days.
  CertFiles leaf(const std::vector<std::string>& dns_names, Issuer issuer = Issuer::trusted);

 private:
  TestPki();
  std::string dir_, ca_file_, rogue_file_;
  void* ca_ = nullptr;  // X509* and EVP_PKEY* of both CAs
  void* ca_key_ = nullptr;
  void* rogue_ = nullptr;
  void* rogue_key_ = nullptr;
  int serial_ = 1;
};

}  // namespace velq::fakes
