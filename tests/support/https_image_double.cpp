/*
 * Makes throw-away TLS certificates for servers on loopback and runs an image server with one of
 * them. make_loopback_tls_identity gives a single certificate that is both the server's own and
 * the one to trust, while make_loopback_tls_authority gives a chain of two. Both write PEM files
 * and answer with their paths. HttpsImageDouble relies on the order of its members: the folder is
 * made first, the identity is written into it, and the server is built from that identity.
 * Destruction goes the other way, server before folder.
 */
#include "support/https_image_double.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

#include "support/temp_home.hpp"

namespace ostrel::test {
namespace {

// The free function is part of the type, so the deleter holds no state and a pointer can be made
// from the raw value alone.
template <typename T, void (*Free)(T*)>
struct OpenSslFree {
  void operator()(T* value) const { Free(value); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("https image double: ") + what);
}

// Adds an extension to a certificate that is its own issuer, hence cert in both places of the
// context. Its public key must be set before, as the value "hash" is computed from it.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, "cannot make a certificate extension");
  X509_add_ext(cert, extension, -1);
  // X509_add_ext puts a copy into the certificate, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

template <typename Write>
void write_pem(const std::filesystem::path& path, Write write) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  require(file != nullptr, "cannot write a PEM file");
  bool ok = write(file);
  // Closed before the result is checked, so that a failed write does not leave the file open when
  // require throws.
  std::fclose(file);
  require(ok, "cannot encode a PEM file");
}

}  // namespace

TlsIdentity make_loopback_tls_identity(const std::filesystem::path& folder, const std::string& subject_alt_names) {
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  require(key != nullptr, "cannot make a key");
  CertPtr cert(X509_new());
  require(cert != nullptr, "cannot make a certificate");
  // The field counts from zero: 2 stands for X.509 version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from an hour ago, which tolerates a clock slightly behind, until 7 * 24 * 3600 = 604800
  // seconds from now, a week.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  // This points into the certificate, so the entry added next lands there directly. The same name
  // is then set as issuer, which makes the certificate self-issued.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_subject_alt_name, subject_alt_names.c_str());
  // Signing comes last because the signature covers the fields and extensions above; a change
  // after it would make it invalid. X509_sign answers the signature's size, or 0 on failure.
  require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "cannot sign the certificate");

  TlsIdentity identity{(folder / "loopback-cert.pem").string(), (folder / "loopback-key.pem").string()};
  write_pem(identity.certificate_file, [&](std::FILE* file) { return PEM_write_X509(file, cert.get()) == 1; });
  write_pem(identity.private_key_file, [&](std::FILE* file) {
    // No cipher and no passphrase: the key is written unencrypted, so it can be loaded without a
    // prompt.
    return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
  return identity;
}

LoopbackTlsAuthority make_loopback_tls_authority(const std::filesystem::path& folder) {
  // Sets what both certificates have in common. Names, extensions and the signature are left to
  // the code below, since they differ and the signature must come after the rest.
  auto certificate = [](EVP_PKEY* key, long serial) {
    CertPtr cert(X509_new());
    require(cert != nullptr, "cannot make a certificate");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    return cert;
  };
  auto name_of = [](X509* cert, const char* common_name) {
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
  };
  KeyPtr authority_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  KeyPtr server_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  require(authority_key && server_key, "cannot make a key");
  // The serials differ, 1 here and 2 for the server, because issuer and serial together identify a
  // certificate.
  CertPtr authority = certificate(authority_key.get(), 1);
  name_of(authority.get(), "Ostrel Test Authority");
  X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
  add_extension(authority.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The identifier is derived from the public key. The server's "keyid:always" further down copies
  // it from this certificate and fails if it is absent, so the authority is completed first.
  add_extension(authority.get(), NID_subject_key_identifier, "hash");
  require(X509_sign(authority.get(), authority_key.get(), EVP_sha256()) > 0, "cannot sign the authority");

  CertPtr server = certificate(server_key.get(), 2);
  name_of(server.get(), "localhost");
  // A client finds the issuer by name, so this must equal the authority's subject exactly.
  X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Issuer and subject differ here, unlike in add_extension, which passes one certificate for
  // both; that is why the extensions are made in a loop of their own.
  X509V3_set_ctx(&context, authority.get(), server.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:FALSE"},
                                   std::pair{NID_ext_key_usage, "serverAuth"},
                                   std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                   std::pair{NID_authority_key_identifier, "keyid:always"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "cannot make a certificate extension");
    X509_add_ext(server.get(), extension, -1);
    X509_EXTENSION_free(extension);
  }
  // Signed with the authority's key and not the server's; this is the link a client checks.
  require(X509_sign(server.get(), authority_key.get(), EVP_sha256()) > 0, "cannot sign the server certificate");

  // Of the authority just the certificate is written. Its private key is freed when this function
  // returns, so nothing more can be signed with it.
  LoopbackTlsAuthority made{(folder / "authority.pem").string(),
                            {(folder / "server-cert.pem").string(), (folder / "server-key.pem").string()}};
  write_pem(made.authority_file, [&](std::FILE* file) { return PEM_write_X509(file, authority.get()) == 1; });
  write_pem(made.server.certificate_file, [&](std::FILE* file) { return PEM_write_X509(file, server.get()) == 1; });
  write_pem(made.server.private_key_file, [&](std::FILE* file) {
    return PEM_write_PrivateKey(file, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
  return made;
}

HttpsImageDouble::HttpsImageDouble()
    : folder_(make_temp_dir("ostrel-https-double-")),
      identity_(make_loopback_tls_identity(folder_)),
      server_(std::make_unique<LoopbackServer>(identity_)) {}

HttpsImageDouble::~HttpsImageDouble() {
  // Reset by hand because the body of a destructor runs before the members go: the server should
  // end before its certificate files are removed.
  server_.reset();
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void HttpsImageDouble::serve_image(const std::string& path, std::string bytes, const std::string& content_type) {
  // The handler owns its copies of the bytes and the type, so the path can be requested
  // repeatedly. The body is assigned directly because set_content would also set a Content-Type.
  server_->handle("GET", path, [bytes = std::move(bytes), content_type](const httplib::Request&, httplib::Response& response) {
    response.status = 200;
    response.body = bytes;
    if (content_type.empty()) {
      response.headers.erase("Content-Type");
    } else {
      response.set_header("Content-Type", content_type);
    }
  });
}

void HttpsImageDouble::serve_status(const std::string& path, int status, std::string body) {
  server_->reply_status("GET", path, status, std::move(body));
}

void HttpsImageDouble::serve_stall(const std::string& path, const std::string& content_type) {
  server_->reply_stall("GET", path, content_type);
}

}  // namespace ostrel::test
