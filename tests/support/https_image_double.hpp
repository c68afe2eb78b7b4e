#pragma once
// An HTTPS image server on 127.0.0.1 for tests of remote image downloads: a
// loopback server speaking TLS with a certificate for 127.0.0.1 made for it
// (a fresh key each time), which the client trusts through the test-only
// setting OSTREL_TEST_CA_FILE. Serves images with chosen Content-Type values,
// error statuses, empty and large bodies and stalls, and records every
// request with its headers.
#include <filesystem>
#include <string>

#include "support/loopback_server.hpp"

namespace ostrel::test {

// A self-signed certificate and its private key, written as PEM files into
// `folder`: for the address 127.0.0.1 unless `subject_alt_names` names others
// ("DNS:*.preview.localhost,DNS:preview.localhost").
TlsIdentity make_loopback_tls_identity(const std::filesystem::path& folder,
                                       const std::string& subject_alt_names = "IP:127.0.0.1");

// A certificate authority of the test's own and a server certificate it
// signed (for localhost and 127.0.0.1), as PEM files in `folder`: clients that
// check the chain as real ones do (no self-signed leaf) trust the server only
// through `authority_file`.
struct LoopbackTlsAuthority {
  std::string authority_file;
  TlsIdentity server;
};
LoopbackTlsAuthority make_loopback_tls_authority(const std::filesystem::path& folder);

class HttpsImageDouble {
 public:
  HttpsImageDouble();
  ~HttpsImageDouble();
  HttpsImageDouble(const HttpsImageDouble&) = delete;
  HttpsImageDouble& operator=(const HttpsImageDouble&) = delete;

  // "https://127.0.0.1:<port>", no trailing slash.
  std::string base_url() const { return server_->base_url(); }
  std::string url(const std::string& path) const { return base_url() + path; }
  // The certificate file to trust (OSTREL_TEST_CA_FILE).
  const std::string& ca_file() const { return identity_.certificate_file; }

  // GET `path` answers `bytes` with the Content-Type (none when empty).
  void serve_image(const std::string& path, std::string bytes, const std::string& content_type);
  void serve_status(const std::string& path, int status, std::string body = {});
  // Sends the head, then nothing until the double is destroyed.
  void serve_stall(const std::string& path, const std::string& content_type = "image/png");

  LoopbackServer& server() { return *server_; }
  std::vector<RecordedRequest> requests() const { return server_->requests(); }

 private:
  std::filesystem::path folder_;
  TlsIdentity identity_;
  std::unique_ptr<LoopbackServer> server_;
};

}  // namespace ostrel::test
