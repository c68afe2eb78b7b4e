#include "documents/pdf_text.hpp"

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "infra/files/confined_folders.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::documents::pdf_text {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view failure_prefix = "primary extractor failed: ";
constexpr std::size_t max_text_bytes = std::size_t{256} << 20;
constexpr const char* address_space_limit = "--as=2147483648";  // 2 GiB
constexpr std::chrono::seconds extraction_timeout{60};

std::unexpected<std::string> failure(std::string_view reason) {
  return std::unexpected(std::string(failure_prefix) + std::string(reason));
}

// The program's absolute path on the PATH of `environment`, if it is there.
std::optional<fs::path> find_program(const std::map<std::string, std::string>& environment, const char* name) {
  auto path = environment.find("PATH");
  std::string_view rest = path == environment.end() ? std::string_view() : std::string_view(path->second);
  while (true) {
    const std::size_t colon = rest.find(':');
    const fs::path folder(std::string(rest.substr(0, colon)));
    if (folder.is_absolute()) {
      const fs::path candidate = folder / name;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::string first_line(std::string_view text) {
  return std::string(infra::trim_whitespace(text.substr(0, text.find('\n'))));
}

std::expected<infra::ProcessResult, std::string> run_limited(const fs::path& program, std::vector<std::string> arguments,
                                                             const std::map<std::string, std::string>& environment) {
  infra::ProcessSpec spec;
  spec.program = "prlimit";
  spec.arguments = {address_space_limit, "--", program.string()};
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  spec.environment = environment;
  spec.timeout = infra::slow_constant(extraction_timeout);
  // One cap for both streams; only the first line of standard error is used.
  spec.max_output_bytes = max_text_bytes;
  return infra::run_process(spec);
}

bool reports_encryption(const infra::ProcessResult& run, const fs::path& pdfinfo, const fs::path& path,
                        const std::map<std::string, std::string>& environment) {
  if (run.stderr_text.find("Incorrect password") != std::string::npos) return true;
  auto info = run_limited(pdfinfo, {path.string()}, environment);
  if (!info) return false;
  if (info->stderr_text.find("Incorrect password") != std::string::npos) return true;
  for (std::string_view rest = info->stdout_text; !rest.empty();) {
    const std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    if (line.starts_with("Encrypted:") && infra::trim_whitespace(line.substr(10)).starts_with("yes")) return true;
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
  }
  return false;
}

// Pages separated by form feeds, each without its closing line breaks, joined by "\n".
std::string join_pages(std::string_view text) {
  std::string out;
  bool first = true;
  while (!text.empty()) {
    const std::size_t feed = text.find('\f');
    std::string_view page = text.substr(0, feed);
    while (!page.empty() && page.back() == '\n') page.remove_suffix(1);
    if (!first) out += '\n';
    out += page;
    first = false;
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> extract_pdf_text(const fs::path& path) {
  {
    // Beneath a session folder a link leading out is refused before the reader is started on the path.
    auto file = infra::open_for_reading(path, O_RDONLY);
    if (!file) return failure(infra::file_error_text(file.error()));
    struct stat info {};
    if (::fstat(file->get(), &info) != 0) return failure(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return failure(std::strerror(EISDIR));
  }
  const auto environment = infra::child_process_environment();
  const auto pdftotext = find_program(environment, "pdftotext");
  if (!pdftotext) return failure("pdftotext not found (install poppler-utils)");

  // Absolute, so no file name is ever read as an option.
  const fs::path absolute = fs::absolute(path);
  auto run = run_limited(*pdftotext, {"-enc", "UTF-8", "-eol", "unix", absolute.string(), "-"}, environment);
  if (!run) return failure(run.error());
  // A flood is told as such even when the time ran out while it was read.
  if (run->stdout_truncated) return failure("text larger than 256 MiB");
  if (run->timed_out) return failure(fmt::format("pdftotext timed out after {} s", extraction_timeout.count()));
  if (run->status.signal) return failure(fmt::format("pdftotext ended by signal {}", *run->status.signal));
  const int code = run->status.exit_code.value_or(-1);
  if (code == 1) {
    const auto pdfinfo = find_program(environment, "pdfinfo");
    if (pdfinfo && reports_encryption(*run, *pdfinfo, absolute, environment))
      return failure("the document is encrypted and the empty password does not open it");
    return failure("poppler could not open the document: " + first_line(run->stderr_text));
  }
  if (code != 0) return failure(fmt::format("pdftotext exit status {}: {}", code, first_line(run->stderr_text)));
  return join_pages(infra::utf8_decode_lossy(run->stdout_text));
}

}  // namespace ostrel::documents::pdf_text
