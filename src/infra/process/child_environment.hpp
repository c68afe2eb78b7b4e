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
// passes unchanged; a run started without the user's word gets only what a
// program needs to run (`keep_unasked_run_variables`).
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

// Whether a run started without the user's word gets the user's variable:
// one a program needs to run, and nothing else. No list of names or value
// shapes catches every way of keeping a secret, so the rule lists what
// passes rather than what stays out:
// - the search path, the home folder, who the user is and the shell: PATH,
//   HOME, USER, LOGNAME, SHELL;
// - locale and time zone: LANG, LANGUAGE, LC_ALL and the other LC_*
//   categories of the C library (LC_CTYPE ... LC_IDENTIFICATION), TZ;
// - the terminal: TERM, COLORTERM, TERMINFO, TERMINFO_DIRS;
// - the temporary folder: TMPDIR, TMP, TEMP;
// - certificate bundles: SSL_CERT_FILE, SSL_CERT_DIR, REQUESTS_CA_BUNDLE,
//   CURL_CA_BUNDLE, NODE_EXTRA_CA_CERTS, PIP_CERT, GIT_SSL_CAINFO,
//   GIT_SSL_CAPATH;
// - proxy settings (http_proxy, https_proxy, ftp_proxy, all_proxy, each all
//   lower or all upper case) whose value has no user part, and no_proxy /
//   NO_PROXY: "http://proxy:8080" passes; "http://user:pw@proxy:8080",
//   "user:pw@proxy:8080" and "http://token@proxy" do not.
// The display, the session bus and the runtime folder (DISPLAY,
// DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR) stay out: the walls refuse the
// sockets they lead to.
// What a run sets for itself (a tool's declared outputs, the managed
// runtime's interpreter settings, a private temporary folder) is added by
// its caller afterwards and is not the user's.
bool passes_into_unasked_run(std::string_view name, std::string_view value);

// Keeps in `environment` only the variables that pass (above) and those the
// setting OSTREL_UNASKED_RUN_VARIABLES names (comma-separated names, each as
// written): what a run started without the user's word (confined code, the
// office builder) keeps of the user's environment. A command the user
// approved keeps it whole.
void keep_unasked_run_variables(std::map<std::string, std::string>& environment);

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
