/*
 * Builds small zip archives with libzip and hands them, with the pages that link to them, to a
 * loopback HTTP server. Adding a wheel builds it, registers its file and its metadata, keeps it in
 * wheels_ and then writes the project's page from that list. A source package gets its own page
 * directly and does not enter wheels_. The handlers that serve registers share one faults object
 * with the class, so a status or delay set later also applies to paths registered earlier.
 */
#include "support/package_index_double.hpp"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "infra/hashing.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {

namespace fs = std::filesystem;

namespace {

// Lower case, runs of "-", "_", "." as one "-" (the index's project names).
std::string project_name(std::string_view name) {
  // "Tiny__Pkg.x" gives "tiny-pkg-x": a separator is dropped when the output already ends in "-".
  // A leading separator is kept as one "-".
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_' || c == '.') {
      if (out.empty() || out.back() != '-') out += '-';
    } else {
      // std::tolower is undefined for negative values other than EOF, so the char is made unsigned
      // first.
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

std::string record_hash(const std::string& bytes) {
  const auto digest = infra::sha256(bytes);
  // RECORD wants the raw digest in URL-safe base64 without padding, not in hex. A 32-byte digest
  // encodes to 44 characters ending in one "=", so 43 are left.
  std::string encoded = infra::base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  std::ranges::replace(encoded, '+', '-');
  std::ranges::replace(encoded, '/', '_');
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  return "sha256=" + encoded;
}

}  // namespace

BuiltWheel build_wheel(const WheelSpec& spec) {
  // A wheel's file name separates its fields with "-", so the name itself may hold none:
  // "tiny-pkg" 1.0 gives "tiny_pkg-1.0-py3-none-any.whl" and "tiny_pkg-1.0.dist-info". METADATA
  // keeps the name as the spec writes it.
  std::string dist = spec.name;
  std::ranges::replace(dist, '-', '_');
  const std::string info = dist + "-" + spec.version + ".dist-info";
  std::string metadata = "Metadata-Version: 2.1\nName: " + spec.name + "\nVersion: " + spec.version + "\n";
  for (const auto& requirement : spec.requires_dist) metadata += "Requires-Dist: " + requirement + "\n";
  // The empty line ends METADATA's header block.
  metadata += "\n";
  const std::string wheel = "Wheel-Version: 1.0\nGenerator: ostrel-tests\nRoot-Is-Purelib: true\nTag: py3-none-any\n";
  std::vector<std::pair<std::string, std::string>> files = {
      {spec.module + ".py", spec.source}, {info + "/METADATA", metadata}, {info + "/WHEEL", wheel}};
  if (!spec.console_scripts.empty()) {
    std::string entry_points = "[console_scripts]\n";
    for (const auto& [name, target] : spec.console_scripts) entry_points += name + " = " + target + "\n";
    files.emplace_back(info + "/entry_points.txt", entry_points);
  }
  // Made after the other files are complete, since it lists the hash and size of each. RECORD
  // cannot hold its own hash, so its own line leaves both fields empty.
  std::string record;
  for (const auto& [path, bytes] : files) record += path + "," + record_hash(bytes) + "," + std::to_string(bytes.size()) + "\n";
  record += info + "/RECORD,,\n";
  files.emplace_back(info + "/RECORD", record);

  const fs::path dir = make_temp_dir("ostrel-wheel-");
  const std::string filename = dist + "-" + spec.version + "-py3-none-any.whl";
  const fs::path path = dir / filename;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create the wheel");
  // The loop must go by reference: with a last argument of 0, libzip neither copies nor frees the
  // buffer and reads it only in zip_close. `files` has to stay alive and unchanged until then.
  for (const auto& [name, bytes] : files) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
      throw std::runtime_error("cannot add to the wheel");
  }
  // The archive is written to disk here, so an error in writing shows up now, and the file can be
  // read only after this call.
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write the wheel");
  // The metadata is the same text that was zipped, so the copy served beside the wheel and its
  // hash agree with the one inside.
  BuiltWheel built{filename, read_text(path), metadata};
  std::error_code ec;
  fs::remove_all(dir, ec);
  return built;
}

PackageIndexDouble::PackageIndexDouble() {
  serve("/simple/", "<!DOCTYPE html><html><body></body></html>\n", "text/html", false);
}

PackageIndexDouble::PackageIndexDouble(const TlsIdentity& tls) : server_(tls) {
  serve("/simple/", "<!DOCTYPE html><html><body></body></html>\n", "text/html", false);
}

void PackageIndexDouble::serve(const std::string& path, std::string body, std::string content_type, bool is_wheel) {
  // The handler owns its body and a share of the faults, so the caller's strings may go away after
  // registration.
  server_.handle("GET", path,
                 [faults = faults_, body = std::move(body), content_type = std::move(content_type), is_wheel](
                     const httplib::Request&, httplib::Response& response) {
                   // Both faults are read anew at each request. The delay comes first, so an
                   // answer with a fault status waits too.
                   if (const auto delay = faults->delay_ms.load(); delay > 0)
                     std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                   // Only paths registered as wheels take the fault status; pages, metadata and
                   // source archives are still served.
                   if (const int status = faults->wheel_status.load(); is_wheel && status != 0) {
                     response.status = status;
                     response.set_content("the wheel is not available", "text/plain");
                     return;
                   }
                   response.status = 200;
                   response.set_content(body, content_type);
                 });
}

void PackageIndexDouble::add(const WheelSpec& spec) {
  const std::string project = project_name(spec.name);
  BuiltWheel wheel = build_wheel(spec);
  // serve takes its own copy of the bytes, which lets the wheel be moved into wheels_ below; the
  // move must stay after both calls.
  serve("/files/" + wheel.filename, wheel.bytes, "application/octet-stream", true);
  serve("/files/" + wheel.filename + ".metadata", wheel.metadata, "text/plain", false);
  // Has to come before publish_project, which builds the page from wheels_ and would otherwise
  // miss the new wheel.
  wheels_.emplace_back(project, std::move(wheel));
  publish_project(project);
}

void PackageIndexDouble::add_source(const SourceSpec& spec) {
  const std::string project = project_name(spec.name);
  // The archive keeps the name as written while the page uses the project name: "Tiny_Pkg" 1.0 is
  // "Tiny_Pkg-1.0.zip", linked from "/simple/tiny-pkg/".
  const std::string top = spec.name + "-" + spec.version;
  const std::string filename = top + ".zip";
  const fs::path dir = make_temp_dir("ostrel-sdist-");
  const fs::path path = dir / filename;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create the source package");
  // As with a wheel, the texts are borrowed until zip_close, so `spec.files` must not change in
  // between.
  for (const auto& [name, text] : spec.files) {
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    if (!source || zip_file_add(archive, (top + "/" + name).c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
      throw std::runtime_error("cannot add to the source package");
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write the source package");
  const std::string bytes = read_text(path);
  std::error_code ec;
  fs::remove_all(dir, ec);
  serve("/files/" + filename, bytes, "application/zip", false);
  // The link carries the archive's hash, as a real index gives it.
  std::string page = "<!DOCTYPE html>\n<html><body>\n<a href=\"/files/" + filename + "#sha256=" +
                     infra::sha256_hex(bytes) + "\">" + filename + "</a><br/>\n</body></html>\n";
  serve("/simple/" + project + "/", page, "text/html", false);
}

void PackageIndexDouble::fail_wheel_downloads(int status) { faults_->wheel_status = status; }

void PackageIndexDouble::delay_answers(std::chrono::milliseconds delay) { faults_->delay_ms = delay.count(); }

void PackageIndexDouble::publish_project(const std::string& project) {
  std::string page = "<!DOCTYPE html>\n<html><body>\n";
  // Names are compared in their project form, so "Tiny_Pkg" and "tiny-pkg" share a page, with
  // links in the order they were added. The metadata's hash stands under both attribute names
  // installers look for.
  for (const auto& [name, wheel] : wheels_)
    if (name == project)
      page += "<a href=\"/files/" + wheel.filename + "#sha256=" + infra::sha256_hex(wheel.bytes) +
              "\" data-dist-info-metadata=\"sha256=" + infra::sha256_hex(wheel.metadata) +
              "\" data-core-metadata=\"sha256=" + infra::sha256_hex(wheel.metadata) + "\">" + wheel.filename +
              "</a><br/>\n";
  page += "</body></html>\n";
  serve("/simple/" + project + "/", page, "text/html", false);
}

std::string PackageIndexDouble::index_url() const { return server_.base_url() + "/simple"; }

std::size_t PackageIndexDouble::wheel_downloads() const {
  std::size_t count = 0;
  // Told from the request's path alone, whatever status was answered; repeated requests for one
  // file each count.
  for (const auto& request : server_.requests())
    if (request.path.starts_with("/files/") && !request.path.ends_with(".metadata")) ++count;
  return count;
}

}  // namespace ostrel::test
