#include "tools/python/python_script_run.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <system_error>
#include <utility>

#include "infra/config/environment.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "infra/process/bounded_output.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/python_package_registry/python_package_registry.hpp"
#include "tools/python/python_output_bindings.hpp"
#include "tools/tool_results/printed_json.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

// Variables of the user's shell that would point the interpreter at another
// environment or another standard library.
constexpr std::string_view output_dir_variable = "OSTREL_PYTHON_OUTPUT_DIR";
constexpr std::string_view cjk_flag_variable = "OSTREL_MATPLOTLIB_CJK";

// Time-outs beyond this are treated as none (the driver never gives more than 1800 s).
constexpr std::uint64_t longest_timeout_secs = 100ull * 365 * 24 * 3600;

std::optional<fs::path> interpreter_candidate(const PythonProbe& probe) {
  if (probe.path) return probe.path;
  fs::path command(probe.command);
  if (command.is_absolute()) return command;
  return std::nullopt;
}

// The interpreter's folder first, then the application's PATH in order, blank
// entries and repeats dropped; none when an entry cannot be joined.
std::optional<std::string> interpreter_first_path(const fs::path& folder) {
  std::vector<std::string> entries{infra::utf8_decode_lossy(folder.native())};
  std::string application_path = infra::environment_value("PATH").value_or("");
  for (std::size_t start = 0; start <= application_path.size();) {
    std::size_t end = application_path.find(':', start);
    if (end == std::string::npos) end = application_path.size();
    entries.push_back(infra::utf8_decode_lossy(std::string_view(application_path).substr(start, end - start)));
    start = end + 1;
  }
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (auto& entry : entries) {
    if (entry.empty() || !seen.insert(entry).second) continue;
    if (entry.find(':') != std::string::npos) return std::nullopt;
    kept.push_back(std::move(entry));
  }
  std::string joined;
  for (const auto& entry : kept) {
    if (!joined.empty()) joined += ':';
    joined += entry;
  }
  return joined;
}

// The environment root of an interpreter in its "bin" (or "Scripts") folder,
// when that root holds a pyvenv.cfg.
std::optional<fs::path> virtual_env_root(const fs::path& folder) {
  std::string name = infra::ascii_lowercase(infra::utf8_decode_lossy(folder.filename().native()));
  if (name != "bin" && name != "scripts") return std::nullopt;
  if (!folder.has_parent_path() || folder.parent_path() == folder) return std::nullopt;
  fs::path root = folder.parent_path();
  std::error_code ec;
  if (!fs::is_regular_file(root / "pyvenv.cfg", ec)) return std::nullopt;
  return root;
}

void set_matplotlib_cache(std::map<std::string, std::string>& environment) {
  auto cache_root = infra::runtime_cache_dir();
  if (!cache_root) {
    infra::log_args("INFO", "[python] Failed to resolve Matplotlib config cache root: {}", cache_root.error());
    return;
  }
  fs::path folder = *cache_root / "matplotlib";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    infra::log_args("INFO", "[python] Failed to prepare Matplotlib config cache '{}': {}", infra::path_text(folder),
                    ec ? ec.message() : std::string("not a folder"));
    return;
  }
  environment["MPLCONFIGDIR"] = folder.string();
}

// The folder of the user's own copy of the shipped start-up module, made
// current from the packaged one; none when nothing is shipped or the copy
// cannot be made. Python writes a module's bytecode beside it, and the
// program never writes into its installation. Confined code cannot write the
// runtime's bin folder, so the copy stays the shipped text.
std::optional<fs::path> cjk_startup_folder() {
  auto shipped = infra::read_file_bytes(runtime::runtime_bootstrap_python_dir() / "matplotlib-cjk" / "sitecustomize.py");
  if (!shipped) return std::nullopt;
  auto bin = infra::runtime_bin_dir();
  if (!bin) return std::nullopt;
  const fs::path folder = *bin / "matplotlib-cjk";
  const fs::path copy = folder / "sitecustomize.py";
  if (auto current = infra::read_file_bytes(copy); current && *current == *shipped) return folder;
  std::string failure;
  if (auto made = infra::ensure_dir(folder); !made) failure = made.error();
  else if (auto written = infra::write_file_atomic(copy, *shipped, fs::perms(0644)); !written) failure = written.error();
  if (failure.empty()) return folder;
  infra::log_args("INFO", "[python] Failed to copy the Matplotlib start-up module to '{}': {}", infra::path_text(copy),
                  failure);
  return std::nullopt;
}

std::map<std::string, std::string> python_script_environment(const PythonScriptRunRequest& request) {
  // The user's variables without the application's own settings and
  // credentials (a script the model wrote must not read the provider keys)
  // and without the user's Python settings, which would pick another
  // interpreter, home or start-up file than the runtime's.
  auto environment = infra::python_child_environment();
  // A run without the user's word gets only what a program needs of the user's variables.
  if (request.confinement) infra::keep_unasked_run_variables(environment);

  if (auto candidate = interpreter_candidate(request.probe); candidate && candidate->has_parent_path()) {
    fs::path folder = candidate->parent_path();
    if (auto path = interpreter_first_path(folder)) environment["PATH"] = *path;
    if (auto root = virtual_env_root(folder)) environment["VIRTUAL_ENV"] = root->string();
  }

  set_matplotlib_cache(environment);

  if (auto cjk_folder = cjk_startup_folder()) {
    environment["PYTHONPATH"] = cjk_folder->string();
    environment[std::string(cjk_flag_variable)] = "1";
  }

  if (request.output_dir) {
    environment[std::string(output_dir_variable)] = request.output_dir->string();
  } else {
    environment.erase(std::string(output_dir_variable));
  }
  for (auto& [name, value] : python_output_binding_env_vars(request.bindings)) environment[name] = value;
  if (request.extra_env) {
    for (const auto& [name, value] : *request.extra_env) environment[name] = value;
  }
  environment["PYTHONUTF8"] = "1";
  environment["PYTHONIOENCODING"] = "utf-8";
  return environment;
}

// The process layer's reason without its "Failed to start "<program>": " lead.
std::string start_failure_reason(const std::string& error, const std::string& program) {
  std::string lead = fmt::format("Failed to start \"{}\": ", program);
  return error.starts_with(lead) ? error.substr(lead.size()) : error;
}

// Enough bytes for more than python_stream_text_chars characters, whatever they decode to.
constexpr std::size_t capped_prefix_bytes = (python_stream_text_chars + 1) * 4;

// Output is nearly always valid UTF-8 and then kept as it is, without a copy.
std::string decode_lossy(std::string&& bytes) {
  if (infra::is_valid_utf8(bytes)) return std::move(bytes);
  std::string decoded = infra::utf8_decode_lossy(bytes);
  std::string{}.swap(bytes);
  return decoded;
}

// Standard output is kept whole only while it may still be one JSON value
// that the core can hold once parsed (infra::max_output_json_tree_bytes):
// once its first character past the leading whitespace cannot start one, or
// it is longer than that bound, only the start the record shows is needed,
// so a script that logs or prints gigabytes costs no memory. The record is
// the same as from the whole text, but for a value past a bound of the reader
// (too large to hold, or nested too deep), which is kept as text with a
// warning that says so.
class StdoutCapture {
 public:
  void append(std::string_view chunk) {
    total_bytes_ += chunk.size();
    if (more_) return keep_start(chunk);
    if (bytes_.size() + chunk.size() > infra::max_output_json_tree_bytes) {
      if (!decided_ || may_be_json_) {
        bytes_.append(chunk.substr(0, capped_prefix_bytes - std::min(capped_prefix_bytes, bytes_.size())));
        decide();
        if (decided_ && may_be_json_)
          kept_as_text_ = infra::json_bound_passed_reason(false, infra::max_output_json_tree_bytes);
      }
      cut_to_start();
      return;
    }
    if (decided_ && !may_be_json_) return keep_start(chunk);
    bytes_.append(chunk);
    decide();
    if (decided_ && !may_be_json_ && bytes_.size() > capped_prefix_bytes) cut_to_start();
  }

  void finish(PythonScriptRunOutput& output) {
    if (!more_) {
      std::string decoded = decode_lossy(std::move(bytes_));
      if (!decided_ || may_be_json_) {
        auto parsed = parse_json_value_within(decoded);
        output.stdout_json = std::move(parsed.value);
        if (parsed.passed_a_bound())
          kept_as_text_ = infra::json_bound_passed_reason(parsed.too_deep, infra::max_output_json_tree_bytes);
      }
      output.stdout_text = infra::truncate_chars(decoded, python_stream_text_chars);
    } else {
      // More than the record shows: only the start is decoded.
      output.stdout_text = infra::truncate_chars(infra::utf8_decode_lossy(bytes_), python_stream_text_chars);
    }
    if (kept_as_text_) output.stdout_warning = stdout_kept_as_text_warning(total_bytes_, *kept_as_text_);
  }

 private:
  void keep_start(std::string_view chunk) {
    const std::size_t room = capped_prefix_bytes - std::min(capped_prefix_bytes, bytes_.size());
    bytes_.append(chunk.substr(0, room));
    if (chunk.size() > room) more_ = true;
  }
  void cut_to_start() {
    if (bytes_.size() > capped_prefix_bytes) bytes_.resize(capped_prefix_bytes);
    bytes_.shrink_to_fit();
    more_ = true;
  }

  // Looks at the first character past the leading whitespace once it is whole.
  void decide() {
    const std::string& text = bytes_;
    while (scan_ < text.size()) {
      auto lead = static_cast<unsigned char>(text[scan_]);
      if (lead < 0x80) {
        if ((lead >= 0x09 && lead <= 0x0D) || lead == 0x20) {
          ++scan_;
          continue;
        }
        decided_ = true;
        may_be_json_ = std::string_view("{[\"-0123456789tfn").find(static_cast<char>(lead)) != std::string_view::npos;
        return;
      }
      std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (scan_ + length > text.size()) return;  // wait for the rest of the character
      std::string_view character = std::string_view(text).substr(scan_, length);
      if (infra::is_valid_utf8(character)) {
        char32_t code = infra::utf8_code_point_at(character, 0);
        if (infra::is_unicode_whitespace(code)) {
          scan_ += length;
          continue;
        }
        // The JSON reader skips a byte order mark.
        decided_ = true;
        may_be_json_ = code == 0xFEFF;
        return;
      }
      decided_ = true;  // an invalid byte decodes to U+FFFD, which starts no JSON
      may_be_json_ = false;
      return;
    }
  }

  std::string bytes_;
  std::uint64_t total_bytes_ = 0;
  std::size_t scan_ = 0;
  bool decided_ = false;
  bool may_be_json_ = false;
  bool more_ = false;  // bytes_ holds the start alone
  std::optional<std::string> kept_as_text_;  // why a JSON-looking output is kept as text
};

}  // namespace

std::string stdout_kept_as_text_warning(std::uint64_t bytes, std::string_view reason) {
  return fmt::format("{}, of which the result shows the first {} characters. Write large results to a file and print "
                     "a short summary.",
                     stdout_kept_as_text(bytes, reason), python_stream_text_chars);
}

std::shared_ptr<const infra::ReadyRuleset> python_run_ruleset_ahead(const PythonScriptRunRequest& request) {
  if (!request.confinement) return nullptr;
  // The program is found as the start finds it: an interpreter named by its
  // path (as every runtime's is) resolves to the same file.
  auto built = infra::build_ruleset_ahead(
      {.program = request.probe.command, .working_dir = request.cwd, .confinement = request.confinement});
  return built ? *built : nullptr;
}

std::expected<PythonScriptRunOutput, std::string> execute_python_script_once(const PythonScriptRunRequest& request,
                                                                             std::stop_token token) {
  const auto started = std::chrono::steady_clock::now();
  infra::ProcessSpec spec;
  spec.program = request.probe.command;
  spec.arguments.push_back(request.script.string());
  spec.arguments.insert(spec.arguments.end(), request.args.begin(), request.args.end());
  spec.working_dir = request.cwd;
  spec.environment = python_script_environment(request);
  if (request.timeout_secs <= longest_timeout_secs) spec.timeout = std::chrono::seconds(request.timeout_secs);
  spec.confinement = request.confinement;
  spec.ruleset_ahead = request.ruleset_ahead;
  // Ended with the core, with whatever it started.
  spec.die_with_parent = true;

  // Filled on this thread while the script runs.
  StdoutCapture stdout_capture;
  infra::BoundedOutput stderr_capture(python_stderr_capture_bytes - python_stderr_tail_bytes, python_stderr_tail_bytes);
  // Bounded: the time-out or a stop ends the run, and whatever the script
  // started ends with it, so the pipes reach their end; a script that reads
  // input sees its end at once.
  auto finished = infra::run_child(spec,
                                   {[&](std::string_view chunk) { stdout_capture.append(chunk); },
                                    [&](std::string_view chunk) { stderr_capture.append(chunk); }},
                                   token);
  if (!finished) {
    return std::unexpected(
        fmt::format("Failed to execute python script: {}", start_failure_reason(finished.error(), spec.program)));
  }
  const infra::ExitStatus status = finished->status;
  const auto duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  if (finished->timed_out) {
    return std::unexpected(fmt::format("PYTHON_TIMEOUT: script exceeded {} seconds", request.timeout_secs));
  }
  if (finished->cancelled)
    return std::unexpected(std::string("Failed to execute python script: the request was cancelled"));

  PythonScriptRunOutput output;
  stdout_capture.finish(output);
  output.stderr_full = decode_lossy(stderr_capture.text());
  output.stderr_text = infra::truncate_chars_keeping_end(output.stderr_full, python_stream_text_chars);
  output.exit_code = status.exit_code.value_or(-1);
  output.duration_ms = duration_ms;
  return output;
}

}  // namespace ostrel::tools
