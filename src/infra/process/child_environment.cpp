/*
 * Decides which environment variables reach a child process. The filters build on each other:
 * child_process_environment drops the application's secrets from a snapshot,
 * python_child_environment thins that result further, and keep_unasked_run_variables cuts a
 * caller's map down to an allow list. An unfamiliar name thus passes the first two by default but
 * not the last. seal_process_secrets acts on this process itself, not on a child's map.
 */
#include "infra/process/child_environment.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "infra/config/environment.hpp"
#include "infra/process/private_namespaces.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {

bool is_application_secret_variable(std::string_view name) {
  constexpr std::array<std::string_view, 3> kProviderKeys = {"OPENAI_API_KEY", "ANTHROPIC_API_KEY",
                                                             "GEMINI_API_KEY"};
  if (name.starts_with("OSTREL_")) return true;
  if (std::ranges::find(kProviderKeys, name) != kProviderKeys.end()) return true;
  // Names outside these two prefixes are the user's own: "MY_API_KEY" passes to children.
  // "LLM_MODEL" gets past this line but matches no credential pattern, so it passes too.
  if (!name.starts_with("LLM_") && !name.starts_with("AGENT_")) return false;
  return name.ends_with("_KEY") || name.ends_with("_SECRET") || name.ends_with("_TOKEN") ||
         name.find("PASSWORD") != std::string_view::npos;
}

std::map<std::string, std::string> child_process_environment() {
  auto environment = environment_snapshot();
  std::erase_if(environment, [](const auto& entry) { return is_application_secret_variable(entry.first); });
  return environment;
}

bool is_python_setting_variable(std::string_view name) {
  return name.starts_with("PYTHON") || name.starts_with("PIP_") || name.starts_with("UV_") ||
         name.starts_with("CONDA_") || name == "VIRTUAL_ENV" || name == "PYENV_VERSION" ||
         name == "__PYVENV_LAUNCHER__";
}

std::map<std::string, std::string> python_child_environment() {
  auto environment = child_process_environment();
  // This also drops PIP_CERT, although the list for unasked runs would let it pass.
  std::erase_if(environment, [](const auto& entry) { return is_python_setting_variable(entry.first); });
  return environment;
}

namespace {

// What passes by name (and the proxies without a user part); the header says why.
constexpr std::array<std::string_view, 38> kUnaskedRunVariables = {
    "PATH", "HOME", "USER", "LOGNAME", "SHELL",
    "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY",
    "LC_MESSAGES", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION",
    "TZ",
    "TERM", "COLORTERM", "TERMINFO", "TERMINFO_DIRS",
    "TMPDIR", "TMP", "TEMP",
    "SSL_CERT_FILE", "SSL_CERT_DIR", "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE", "NODE_EXTRA_CA_CERTS", "PIP_CERT",
    "GIT_SSL_CAINFO", "GIT_SSL_CAPATH",
    "NO_PROXY", "no_proxy",
};

constexpr std::array<std::string_view, 4> kProxyVariables = {"HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY"};

// A proxy address names its credentials before an "@" in its authority, with
// or without a scheme in front.
bool has_user_part(std::string_view address) {
  if (auto scheme_end = address.find("://"); scheme_end != std::string_view::npos)
    address.remove_prefix(scheme_end + 3);
  return address.substr(0, address.find_first_of("/?#")).find('@') != std::string_view::npos;
}

bool is_proxy_variable(std::string_view name) {
  const std::string upper = ascii_uppercase(name);
  // Only the spellings programs read: all lower case or all upper case.
  if (name != upper && ascii_lowercase(name) != name) return false;
  return std::ranges::find(kProxyVariables, upper) != kProxyVariables.end();
}

}  // namespace

bool passes_into_unasked_run(std::string_view name, std::string_view value) {
  if (std::ranges::find(kUnaskedRunVariables, name) != kUnaskedRunVariables.end()) return true;
  // The value matters only for the proxy variables; names on the list above pass whatever they
  // hold.
  return is_proxy_variable(name) && !has_user_part(value);
}

void keep_unasked_run_variables(std::map<std::string, std::string>& environment) {
  std::vector<std::string> named;
  // Read from the application's own environment, not from `environment`: a map made by
  // child_process_environment has lost every OSTREL_ variable, this setting included.
  const std::string setting = environment_value("OSTREL_UNASKED_RUN_VARIABLES").value_or("");
  // `rest` is a view into `setting`, while the names are copied out. "A, B,," gives "A" and "B":
  // blanks are trimmed and empty entries skipped.
  for (std::string_view rest = setting; !rest.empty();) {
    const auto comma = rest.find(',');
    const std::string_view entry = trim_whitespace(rest.substr(0, comma));
    if (!entry.empty()) named.emplace_back(entry);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  std::erase_if(environment, [&](const auto& entry) {
    // A name in the setting passes whatever its value, so a proxy variable with a user part can be
    // let through this way. The comparison is exact, including letter case.
    return !passes_into_unasked_run(entry.first, entry.second) && std::ranges::find(named, entry.first) == named.end();
  });
}

void seal_process_secrets() {
  // While this process may still write its own /proc files.
  prepare_private_namespaces();
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  std::vector<std::string> names;
  // Walks the live environ array without a lock, so another thread changing the environment could
  // move it under the loop.
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (!is_application_secret_variable(name)) continue;
    names.emplace_back(name);
    // The block /proc shows is the original one; unsetenv only drops the pointer.
    std::memset(*entry + name.size(), 0, text.size() - name.size());
  }
  for (const std::string& name : names) ::unsetenv(name.c_str());
}

// Unlike child_process_environment, this filters nothing: the application's secrets are in the
// result, so it must not serve as the environment of an ordinary child.
std::vector<std::string> captured_environment_entries() {
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment_snapshot()) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace ostrel::infra
