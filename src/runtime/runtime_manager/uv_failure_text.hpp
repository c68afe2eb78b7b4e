#pragma once
// What a failed uv child tells the user: its standard error, cut to 2000
// characters, led by a plain sentence when uv refused a server's certificate
// (which host, and that the system's certificate store is what is trusted),
// so a company index behind its own authority reads as a certificate problem
// and not as a missing package.
#include <optional>
#include <string>
#include <string_view>

#include "infra/process/process.hpp"

namespace ostrel::runtime {

// The sentence for a certificate refusal in uv's standard error, or none.
std::optional<std::string> uv_certificate_failure_sentence(std::string_view stderr_text);

// The child's standard error as text (invalid UTF-8 replaced), cut to 2000
// characters, with the certificate sentence before it when there is one.
std::string uv_failure_text(const infra::ProcessResult& result);

}  // namespace ostrel::runtime
