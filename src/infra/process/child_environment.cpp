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
  std::erase_if(environment, [](const auto& entry) { return is_python_setting_variable(entry.first); });
  return environment;
}

bool is_credential_variable(std::string_view name) {
  constexpr std::array<std::string_view, 10> marks = {"KEY",  "SECRET", "TOKEN", "PASSWORD", "PASSWD", "PASSPHRASE",
                                                      "CREDENTIAL", "AUTH", "COOKIE", "JWT"};
  const std::string upper = ascii_uppercase(name);
  // An author's name and address (GIT_AUTHOR_NAME) are no credential; an authorization is.
  const auto marks_at = [&](std::string_view mark, std::size_t at) {
    if (mark != "AUTH") return true;
    const std::string_view rest = std::string_view(upper).substr(at);
    return !rest.starts_with("AUTHOR") || rest.starts_with("AUTHORI");
  };
  // A DSN's URL carries its key as the user part: the name says what the value holds.
  const auto is_word_edge = [&](std::size_t at) {
    return at >= upper.size() || !((upper[at] >= 'A' && upper[at] <= 'Z') || is_ascii_digit(upper[at]));
  };
  for (auto at = upper.find("DSN"); at != std::string::npos; at = upper.find("DSN", at + 1))
    if ((at == 0 || is_word_edge(at - 1)) && is_word_edge(at + 3)) return true;
  return upper.ends_with("_PWD") || std::ranges::any_of(marks, [&](std::string_view mark) {
           for (auto at = upper.find(mark); at != std::string::npos; at = upper.find(mark, at + 1))
             if (marks_at(mark, at)) return true;
           return false;
         });
}

bool holds_url_password(std::string_view value) {
  for (auto scheme_end = value.find("://"); scheme_end != std::string_view::npos;
       scheme_end = value.find("://", scheme_end + 3)) {
    // The authority runs to its path, query or fragment (or the end of the URL in a longer text).
    const std::string_view rest = value.substr(scheme_end + 3);
    std::size_t end = 0;
    while (end < rest.size() && std::string_view("/?#").find(rest[end]) == std::string_view::npos &&
           static_cast<unsigned char>(rest[end]) > ' ')
      ++end;
    const std::string_view authority = rest.substr(0, end);
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) continue;
    const auto colon = authority.substr(0, at).find(':');
    if (colon != std::string_view::npos && colon + 1 < at) return true;
  }
  return false;
}

bool is_credential_entry(std::string_view name, std::string_view value) {
  return is_credential_variable(name) || holds_url_password(value);
}

void remove_user_credentials(std::map<std::string, std::string>& environment) {
  std::vector<std::string> passed;
  const std::string named = environment_value("OSTREL_UNASKED_RUN_VARIABLES").value_or("");
  for (std::string_view rest = named; !rest.empty();) {
    const auto comma = rest.find(',');
    const std::string_view entry = trim_whitespace(rest.substr(0, comma));
    if (!entry.empty()) passed.emplace_back(entry);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  std::erase_if(environment, [&](const auto& entry) {
    return is_credential_entry(entry.first, entry.second) && std::ranges::find(passed, entry.first) == passed.end();
  });
}

void seal_process_secrets() {
  // While this process may still write its own /proc files.
  prepare_private_namespaces();
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  std::vector<std::string> names;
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

std::vector<std::string> captured_environment_entries() {
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment_snapshot()) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace ostrel::infra
