/*
 * Describes Python interpreters as a command, a version text and a path. Managed ones are
 * described from what the caller passes in, without being started, while a host interpreter has to
 * prove itself by answering --version. The workspace report joins the runtime's status with that
 * host probe, so building it may wait on child processes.
 */
#include "tools/python/python_probe.hpp"

#include <fmt/core.h>

#include "infra/config/slow_constants.hpp"
#include "infra/process/process.hpp"
#include "infra/records/record.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/host_command_env/host_command_env.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;
using infra::Json;

namespace {

// Applies to one process. Two names are tried in turn, so a host where both hang takes twice as
// long.
constexpr std::chrono::milliseconds version_command_limit{5000};

PythonProbe managed_probe(const fs::path& python, std::string label) {
  const std::string text = infra::path_text(python);
  return {.command = text, .version = std::move(label), .path = python};
}

// Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text) {
  static constexpr std::string_view spaces[] = {
      "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
      "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  const auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1c' || c == '\x1d' || c == '\x1e' || c == '\x1f'; };
  for (bool changed = true; changed && !text.empty();) {
    changed = false;
    if (ascii_space(text.front())) { text.remove_prefix(1); changed = true; continue; }
    if (ascii_space(text.back())) { text.remove_suffix(1); changed = true; continue; }
    for (auto space : spaces) {
      if (text.starts_with(space)) { text.remove_prefix(space.size()); changed = true; break; }
      if (text.ends_with(space)) { text.remove_suffix(space.size()); changed = true; break; }
    }
  }
  return text;
}

std::optional<PythonProbe> probe_host_python_named(const runtime::HostCommandEnv& host, std::string_view name) {
  const auto resolved = host.resolve_command(name);
  // When the lookup finds nothing, the bare name is still handed to run_process.
  const std::string program = resolved ? infra::path_text(*resolved) : std::string(name);
  auto environment = runtime::host_command_environment();
  // Laid over the base environment, so the host's value wins for a variable set in both.
  for (const auto& [variable, value] : host.env_vars) environment[variable] = value;
  auto ran = infra::run_process({.program = program,
                                 .arguments = {"--version"},
                                 .environment = std::move(environment),
                                 .timeout = infra::slow_constant(version_command_limit),
                                 .max_output_bytes = 64 * 1024});
  // Failing to start, running too long and a non-zero exit are treated alike, and the caller moves
  // on to the next name.
  if (!ran || ran->timed_out || ran->status.exit_code != 0) return std::nullopt;
  // Older interpreters such as Python 2.7 print their version to standard error, hence the second
  // read. A program that exits with 0 but prints nothing is still accepted.
  auto version = read_python_version_line(ran->stdout_text);
  if (!version) version = read_python_version_line(ran->stderr_text);
  return PythonProbe{.command = std::string(name),
                     .version = version.value_or("Python (version unknown)"),
                     .path = fs::path(program)};
}

}  // namespace

PythonProbe workspace_probe(const fs::path& python, std::string_view python_version) {
  return managed_probe(python, fmt::format("Managed Python {}", python_version));
}

PythonProbe skill_probe(const fs::path& python, std::string_view python_version) {
  return managed_probe(python, fmt::format("Managed Skill Python {}", python_version));
}

// Returns the whole trimmed output, inner line breaks included. Decoding comes first because the
// trimming matches complete UTF-8 sequences, and the result is copied because the view points into
// the local `text`.
std::optional<std::string> read_python_version_line(std::string_view output) {
  const std::string text = infra::utf8_decode_lossy(output);
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<PythonProbe> probe_host_python(const runtime::HostCommandEnv& host) {
  for (std::string_view name : {"python3", "python"})
    if (auto found = probe_host_python_named(host, name)) return found;
  return std::nullopt;
}

std::expected<Json, std::string> probe_workspace_runtime(const fs::path& workspace) {
  auto status = runtime::workspace_status(workspace);
  // Returns before the host is probed, so a failed status starts no interpreter.
  if (!status) return std::unexpected(status.error());
  Json host = nullptr;
  // The path can be dereferenced unchecked, as every probe made from a host name sets it. Without
  // a host interpreter the member stays null rather than being left out.
  if (auto found = probe_host_python(runtime::HOST_COMMAND_ENV()))
    host = Json{{"command", found->command}, {"version", found->version}, {"path", infra::path_text(*found->path)}};
  return Json{{"managed_runtime", Json(infra::write_json(*status))}, {"host_python", std::move(host)}};
}

}  // namespace ostrel::tools
