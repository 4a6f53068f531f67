// A certificate authority made for one test run and a server certificate it
// signs for one host name, so a fake HTTPS peer can be trusted by name
// without any real authority or file on disk.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "base/result.h"

namespace veltar::testing {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct TestTlsIdentity {
  std::string ca_pem;                           // the authority's certificate, for the client to trust
  std::unique_ptr<X509, X509Free> certificate;  // the server's, for the host name
  std::unique_ptr<EVP_PKEY, KeyFree> key;       // the server's private key
};

Result<TestTlsIdentity> make_test_tls_identity(const std::string& host);

}  // namespace veltar::testing
