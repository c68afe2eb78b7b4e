#pragma once
// The one environment every child started for the user gets (opener, picker,
// and later commands, Python and MCP servers): the user's variables without
// the application's own secrets and settings.
//
// Left out:
// - every `OSTREL_*` variable: the application's settings, the bridge token,
//   the region table's overrides (client secrets among them);
// - `LLM_*` and `AGENT_*` variables naming a credential (ending in `_KEY`,
//   `_SECRET` or `_TOKEN`, or containing `PASSWORD`), `LLM_API_KEY` among them;
// - the provider keys the application falls back to: `OPENAI_API_KEY`,
//   `ANTHROPIC_API_KEY`, `GEMINI_API_KEY`.
// Everything else (PATH, HOME, DISPLAY, the user's own tokens for other tools)
// passes unchanged; a run started without the user's word also goes without
// the user's credentials (`remove_user_credentials`).
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::infra {

bool is_application_secret_variable(std::string_view name);

// The captured environment without the variables above.
std::map<std::string, std::string> child_process_environment();

// Whether the variable is one of the user's Python, pip or uv settings: every
// `PYTHON*`, `PIP_*` and `UV_*` variable, `VIRTUAL_ENV`, `CONDA_*`,
// `PYENV_VERSION` and `__PYVENV_LAUNCHER__`. They change which interpreter
// starts, what it imports first and where packages come from.
bool is_python_setting_variable(std::string_view name);

// The child environment without the user's Python settings: what the managed
// runtime's children (uv, its interpreters, the scripts they run) start from
// before the runtime adds its own variables.
std::map<std::string, std::string> python_child_environment();

// Whether the name marks a credential, matched without case: it holds KEY,
// SECRET, TOKEN, PASSWORD, PASSWD, PASSPHRASE, CREDENTIAL, AUTH, COOKIE or
// JWT, or the word DSN, or ends in _PWD (AWS_SECRET_ACCESS_KEY, GITHUB_TOKEN,
// PGPASSWORD, GOOGLE_APPLICATION_CREDENTIALS, SSH_AUTH_SOCK, XAUTHORITY,
// SENTRY_DSN, MYSQL_PWD). A name that only names a credential's file
// (PGPASSFILE, KUBECONFIG, NETRC) is none: the walls keep the file.
bool is_credential_variable(std::string_view name);

// Whether the value holds, anywhere in it, a URL whose user part carries a
// password: "scheme://user:password@host", "redis://:password@host".
bool holds_url_password(std::string_view value);

// Whether the variable is a credential by its name or by its value.
bool is_credential_entry(std::string_view name, std::string_view value);

// Takes the credentials (is_credential_entry: the whole variable) out of
// `environment`, but for those the setting OSTREL_UNASKED_RUN_VARIABLES names
// (comma-separated names, each as written): what a run started without the
// user's word (confined code, the office suite) keeps of the user's
// environment. A command the user approved keeps them all.
void remove_user_credentials(std::map<std::string, std::string>& environment);

// Called once the environment is captured and before any thread starts: the
// user namespace confined runs join is made (it needs a process that may
// still write its own /proc files), then the process becomes non-dumpable
// (its environ and memory under /proc closed to the user's other processes,
// the agent's children among them), and every secret variable above is wiped
// from its own environment block and removed. The captured map keeps them
// for the settings; a restart passes that map on.
void seal_process_secrets();

// The captured environment as "NAME=value" texts, for re-executing this program.
std::vector<std::string> captured_environment_entries();

}  // namespace ostrel::infra
