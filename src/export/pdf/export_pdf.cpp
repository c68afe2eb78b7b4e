/*
 * Turns an export document into a PDF by building DOCX bytes and passing them through an external
 * office program. Each conversion gets a temporary folder of its own that holds the input, the
 * program's profile and the output. The finished PDF is read into memory before that folder is
 * removed. Failures come back as text, with the program's own error output preferred when it exits
 * badly.
 */
#include "export/pdf/export_pdf.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <fmt/core.h>

#include "export/docx/export_docx.hpp"
#include "export/export_file_names.hpp"
#include "infra/config/environment.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/hashing.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "infra/text/utf8.hpp"

namespace fs = std::filesystem;

namespace ostrel::chat_export {
namespace {

constexpr std::size_t kConverterOutputBytes = 64 * 1024;

// Removes the working folder however the conversion ends.
struct WorkingFolder {
  // An empty path means there is nothing to remove. The overload with an error code is used
  // because an exception must not leave a destructor.
  fs::path path;
  ~WorkingFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

fs::path temporary_root() {
  const auto dir = infra::environment_value("TMPDIR");
  return dir && !dir->empty() ? fs::path(*dir) : fs::path("/tmp");
}

// A program named by a path runs as given; a bare name is looked up on PATH.
std::optional<std::string> find_on_path(const std::string& name) {
  // Without a PATH variable the two standard folders are searched.
  const auto path = infra::environment_value("PATH").value_or("/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find(':', start);
    const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty and relative entries are skipped. They depend on the current folder, and the converter
    // later runs in the working folder.
    if (!dir.empty() && dir.front() == '/') {
      const fs::path candidate = fs::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> read_bounded(const fs::path& path) {
  auto bytes = infra::read_file_bytes(path, kMaxConvertedPdfBytes);
  // The size limit has its own error value and gets its own message; other values are read as
  // errno codes.
  if (!bytes && bytes.error() == infra::kFileTooLarge)
    return std::unexpected(fmt::format("the PDF is larger than {} bytes", kMaxConvertedPdfBytes));
  if (!bytes) return std::unexpected(std::generic_category().message(bytes.error()));
  return std::move(*bytes);
}

}  // namespace

std::expected<std::string, std::string> convert_docx_to_pdf(std::string_view docx_bytes) {
  std::string program;
  // A converter that is named but missing is an error and does not fall back to soffice. A blank
  // value counts as not set.
  if (auto named = infra::environment_value("OSTREL_PDF_CONVERTER");
      named && !infra::trim_whitespace(*named).empty()) {
    program = std::string(infra::trim_whitespace(*named));
    if (::access(program.c_str(), F_OK) != 0) return std::unexpected("PDF converter not found: " + program);
  } else if (auto found = find_on_path("soffice")) {
    program = *found;
  } else {
    return std::unexpected(std::string("PDF converter not found: soffice (install libreoffice-writer-nogui)"));
  }

  // Declared before the first step that can fail, so each return below removes the folder through
  // the destructor.
  WorkingFolder work{temporary_root() / ("ostrel-pdf-" + infra::uuid_v4())};
  // mkdir fails when the name already exists, so a folder made by someone else is never taken
  // over. Mode 0700 keeps other users out of the document.
  if (::mkdir(work.path.c_str(), 0700) != 0) {
    // Saved at once, since later calls may change errno.
    const int error = errno;
    work.path.clear();  // not ours to remove
    return std::unexpected("Failed to run PDF converter: " + std::generic_category().message(error));
  }
  std::error_code ec;
  // LibreOffice locks its user profile, so a fresh profile for each run keeps conversions from
  // blocking one another or an office already open on the desktop.
  fs::create_directory(work.path / "profile", ec);
  if (!ec) fs::create_directory(work.path / "out", ec);
  if (ec) return std::unexpected("Failed to run PDF converter: " + ec.message());
  {
    // The descriptor lives in a block of its own, so the input file is closed before the converter
    // opens it. O_EXCL demands a new file.
    infra::UniqueFd fd(::open((work.path / "in.docx").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd || ::write(fd.get(), docx_bytes.data(), docx_bytes.size()) != static_cast<ssize_t>(docx_bytes.size()))
      return std::unexpected("Failed to run PDF converter: " + std::generic_category().message(errno));
  }

  infra::ProcessSpec spec{
      .program = program,
      .arguments = {"--headless", "--norestore", "--nolockcheck",
                    "-env:UserInstallation=file://" + (work.path / "profile").string(), "--convert-to", "pdf",
                    "--outdir", (work.path / "out").string(), (work.path / "in.docx").string()},
      .working_dir = work.path,
      .environment = infra::child_process_environment(),
      .timeout = infra::slow_constant(std::chrono::seconds(120)),
      .max_output_bytes = kConverterOutputBytes,
  };
  auto ran = infra::run_process(spec);
  if (!ran) {
    // The runner's message may already start by naming the program. That part is cut off so the
    // reason follows directly after this function's own prefix.
    const std::string prefix = fmt::format("Failed to start \"{}\": ", program);
    std::string reason = ran.error().starts_with(prefix) ? ran.error().substr(prefix.size()) : ran.error();
    return std::unexpected("Failed to run PDF converter: " + reason);
  }
  // Tested before the exit status, so a timeout is reported as such whatever status came with it.
  if (ran->timed_out) return std::unexpected(std::string("PDF converter timed out after 120 s"));
  const std::string stderr_text(infra::trim_whitespace(infra::utf8_decode_lossy(ran->stderr_text)));
  // A missing exit code counts as failure too. The program's own error text comes first, then the
  // signal, then the exit status.
  if (!ran->status.exit_code || *ran->status.exit_code != 0) {
    if (!stderr_text.empty()) return std::unexpected(stderr_text);
    if (ran->status.signal) return std::unexpected(fmt::format("PDF converter failed: signal {}", *ran->status.signal));
    return std::unexpected(fmt::format("PDF converter failed: exit status {}", ran->status.exit_code.value_or(-1)));
  }
  // The converter names its output after the input, so "in.docx" gives "in.pdf".
  const fs::path pdf = work.path / "out" / "in.pdf";
  struct stat info {};
  // An exit status of zero is not taken as proof of a result; a regular file has to be there.
  if (::stat(pdf.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected(stderr_text.empty() ? std::string("PDF converter wrote no PDF")
                                               : "PDF converter wrote no PDF: " + stderr_text);
  }
  auto bytes = read_bounded(pdf);
  if (!bytes) return std::unexpected("Failed to run PDF converter: " + bytes.error());
  return std::move(*bytes);
}

// The document passes through the same DOCX builder that serves the Word export, then through the
// converter. Nothing is written under the final name until the whole PDF is in memory.
std::expected<ExportedDocumentFile, std::string> write_export_document_pdf_file(
    const fs::path& folder, std::optional<std::string_view> preferred, std::string_view title,
    const ExportDocument& document) {
  if (auto created = create_export_folder(folder); !created) return std::unexpected(created.error());
  auto docx = build_export_document_docx_bytes(document);
  if (!docx) return std::unexpected(docx.error());
  auto pdf = convert_docx_to_pdf(*docx);
  if (!pdf) return std::unexpected(pdf.error());
  // The name is reserved only once the bytes exist, so a failed conversion leaves it free.
  fs::path path = resolve_unique_export_path(folder, export_document_base_name(preferred, title), "pdf");
  if (auto written = atomic_write_text(path, *pdf); !written) return std::unexpected(written.error());
  return exported_document_file(std::move(path), "chat_document.pdf");
}

}  // namespace ostrel::chat_export
