#include "runtime/runtime_manager/uv_failure_text.hpp"

#include <array>

#include <fmt/core.h>

#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

namespace {

// The phrases of a refused certificate: rustls's (uv's own TLS) and OpenSSL's.
constexpr std::array<std::string_view, 3> certificate_phrases = {"invalid peer certificate", "certificate verify failed",
                                                                 "self signed certificate"};

// The host (and port) of the first https address in the text.
std::optional<std::string> first_https_authority(std::string_view text) {
  const auto start = text.find("https://");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(start + 8);
  const auto end = rest.find_first_of("/`'\") \t\r\n");
  rest = rest.substr(0, end);
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);  // no credentials
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// The refusal itself, from its phrase to the end of its line, e.g.
// "invalid peer certificate: UnknownIssuer".
std::string_view refusal_text(std::string_view text, std::size_t at) {
  std::string_view refusal = text.substr(at);
  return infra::trim_whitespace(refusal.substr(0, refusal.find('\n')));
}

}  // namespace

std::optional<std::string> uv_certificate_failure_sentence(std::string_view stderr_text) {
  std::size_t at = std::string_view::npos;
  for (const auto phrase : certificate_phrases)
    if (const auto found = stderr_text.find(phrase); found != std::string_view::npos) {
      at = found;
      break;
    }
  if (at == std::string_view::npos) return std::nullopt;
  const auto host = first_https_authority(stderr_text);
  return fmt::format(
      "TLS certificate not trusted: the certificate of {} was refused ({}). Package downloads trust the "
      "system's certificate store; add the certificate authority that signs {} to the system's certificate "
      "store.",
      host ? *host : std::string("the package index"), refusal_text(stderr_text, at),
      host ? *host : std::string("that server"));
}

std::string uv_failure_text(const infra::ProcessResult& result) {
  const std::string text = infra::utf8_decode_lossy(result.stderr_text);
  std::string excerpt = infra::truncate_chars_keeping_end(text, 2000);
  if (auto sentence = uv_certificate_failure_sentence(text)) return *sentence + "\n" + excerpt;
  return excerpt;
}

}  // namespace ostrel::runtime
