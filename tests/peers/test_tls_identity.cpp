/*
 * Makes a throwaway certificate chain in memory with OpenSSL. Two P-256 keys are generated; the
 * first signs its own authority certificate and then the server certificate for the host name. The
 * caller gets the authority certificate as PEM text and the server's certificate and key as owned
 * objects. The authority's key is freed on return, so nothing more can be signed with it.
 */
#include "tests/peers/test_tls_identity.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <initializer_list>
#include <utility>

namespace veltar::testing {

namespace {

using Certificate = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Takes the oldest entry off OpenSSL's error queue of this thread, so it has to be called right
// after the failed step.
Failure openssl_failure(const char* step) {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return fail(std::string(step) + ": " + text);
}

// Signs a certificate for key with the issuer's key; a null issuer signs it
// with its own key (the authority).
Result<Certificate> make_certificate(EVP_PKEY* key, const char* common_name, long serial, X509* issuer,
                                     EVP_PKEY* issuer_key,
                                     std::initializer_list<std::pair<int, std::string>> extensions) {
  Certificate certificate(X509_new());
  if (!certificate) return openssl_failure("X509_new");
  X509* cert = certificate.get();
  // The field counts from zero: 2 means X.509 version 3, the version that has extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago, so a small clock difference does not make it "not yet valid", until 24
  // hours from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  // Needed before the extensions, because the "hash" key identifier is computed from this key.
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // Without an issuer the subject's own name goes in, which makes the certificate self-issued.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);

  X509V3_CTX context;
  // Tells the extension code whose key identifier to copy for "keyid:always". For the authority
  // that is the certificate itself, so its subject key identifier must come earlier in the list.
  X509V3_set_ctx(&context, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) return openssl_failure("X509V3_EXT_conf_nid");
    const int added = X509_add_ext(cert, extension, -1);
    // X509_add_ext() stores a copy, so this one is freed whether or not adding it worked.
    X509_EXTENSION_free(extension);
    if (added != 1) return openssl_failure("X509_add_ext");
  }
  // Comes last because the signature covers all the fields and extensions set above.
  if (X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) == 0) return openssl_failure("X509_sign");
  return certificate;
}

}  // namespace

Result<TestTlsIdentity> make_test_tls_identity(const std::string& host) {
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) return openssl_failure("EVP_EC_gen");

  auto authority = make_certificate(ca_key.get(), "Test authority", 1, nullptr, nullptr,
                                    {{NID_basic_constraints, "critical,CA:TRUE"},
                                     {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                     {NID_subject_key_identifier, "hash"},
                                     {NID_authority_key_identifier, "keyid:always"}});
  if (!authority) return authority.failure();
  // Serial 2, since serial numbers must differ among certificates of one issuer. The host also
  // goes into the subject alternative name, which is where TLS clients look for it.
  auto server = make_certificate(server_key.get(), host.c_str(), 2, authority->get(), ca_key.get(),
                                 {{NID_basic_constraints, "critical,CA:FALSE"},
                                  {NID_key_usage, "critical,digitalSignature"},
                                  {NID_ext_key_usage, "serverAuth"},
                                  {NID_subject_key_identifier, "hash"},
                                  {NID_authority_key_identifier, "keyid:always"},
                                  {NID_subject_alt_name, "DNS:" + host}});
  if (!server) return server.failure();

  std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), &BIO_free);
  if (!pem || PEM_write_bio_X509(pem.get(), authority->get()) != 1) return openssl_failure("PEM_write_bio_X509");
  char* bytes = nullptr;
  // bytes points into the BIO's own memory, so the text must be copied before pem is freed at the
  // end of the function.
  const long length = BIO_get_mem_data(pem.get(), &bytes);

  TestTlsIdentity identity;
  identity.ca_pem.assign(bytes, static_cast<std::size_t>(length));
  identity.certificate = std::move(*server);
  identity.key = std::move(server_key);
  return identity;
}

}  // namespace veltar::testing
