#include "export/docx/docx_package.hpp"

#include <zip.h>

#include <memory>
#include <sstream>

#include <fmt/core.h>
#include <pugixml.hpp>

#include "infra/files/zip_open.hpp"

namespace ostrel::chat_export {
namespace {

constexpr const char* kRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kImageRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

std::string xml_text(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

pugi::xml_document with_declaration() {
  pugi::xml_document document;
  auto declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  declaration.append_attribute("standalone") = "yes";
  return document;
}

void add_relationship(pugi::xml_node root, const char* id, const char* type, const std::string& target) {
  auto relationship = root.append_child("Relationship");
  relationship.append_attribute("Id") = id;
  relationship.append_attribute("Type") = type;
  relationship.append_attribute("Target") = target.c_str();
}

std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

std::string docx_content_types_xml() {
  auto document = with_declaration();
  auto types = document.append_child("Types");
  types.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/content-types";
  auto add_default = [&](const char* extension, const char* type) {
    auto entry = types.append_child("Default");
    entry.append_attribute("Extension") = extension;
    entry.append_attribute("ContentType") = type;
  };
  add_default("rels", "application/vnd.openxmlformats-package.relationships+xml");
  add_default("xml", "application/xml");
  add_default("png", "image/png");
  auto add_override = [&](const char* part, const char* type) {
    auto entry = types.append_child("Override");
    entry.append_attribute("PartName") = part;
    entry.append_attribute("ContentType") = type;
  };
  add_override("/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
  add_override("/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");
  return xml_text(document);
}

std::string docx_package_relationships_xml() {
  auto document = with_declaration();
  auto root = document.append_child("Relationships");
  root.append_attribute("xmlns") = kRelationshipsNamespace;
  add_relationship(root, "rId1", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
                   "word/document.xml");
  return xml_text(document);
}

std::string docx_document_relationships_xml(const std::vector<DocxMedia>& media) {
  auto document = with_declaration();
  auto root = document.append_child("Relationships");
  root.append_attribute("xmlns") = kRelationshipsNamespace;
  add_relationship(root, kStylesRelationshipId,
                   "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles", "styles.xml");
  for (const DocxMedia& item : media) {
    add_relationship(root, item.relationship_id.c_str(), kImageRelationship, "media/" + item.file_name);
  }
  return xml_text(document);
}

std::expected<std::string, std::string> pack_docx(const DocxParts& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(fmt::format("Failed to create the Word package: {}", text));
  }
  // The source outlives the archive: its bytes are read after the archive is closed.
  zip_source_keep(buffer);
  std::unique_ptr<zip_t, ArchiveCloser> archive(infra::open_zip_source(buffer, ZIP_TRUNCATE, &error));
  if (!archive) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    zip_source_free(buffer);
    return std::unexpected(fmt::format("Failed to create the Word package: {}", text));
  }
  zip_error_fini(&error);

  // Every entry's bytes must stay alive until the archive is written.
  std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml", docx_content_types_xml()},
      {"_rels/.rels", docx_package_relationships_xml()},
      {"word/document.xml", parts.document_xml},
      {"word/styles.xml", parts.styles_xml},
      {"word/_rels/document.xml.rels", docx_document_relationships_xml(parts.media)},
  };
  for (const DocxMedia& item : parts.media) entries.emplace_back("word/media/" + item.file_name, item.png);

  auto failure = [&](std::string_view what) {
    std::string text = fmt::format("Failed to pack the Word package ({}): {}", what, zip_strerror(archive.get()));
    archive.reset();
    zip_source_free(buffer);
    return std::unexpected(text);
  };
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
    if (!source) return failure(name);
    zip_int64_t index = zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      return failure(name);
    }
    zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(archive.get()) != 0) return failure("close");
  archive.release();

  std::string bytes;
  if (zip_source_open(buffer) != 0) {
    zip_source_free(buffer);
    return std::unexpected(std::string("Failed to read the Word package back"));
  }
  zip_source_seek(buffer, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  zip_int64_t read = size > 0 ? zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size)) : 0;
  zip_source_close(buffer);
  zip_source_free(buffer);
  if (read != size) return std::unexpected(std::string("Failed to read the Word package back"));
  return bytes;
}

}  // namespace ostrel::chat_export
