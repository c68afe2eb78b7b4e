#pragma once
// A minimal Word package: the main document and its styles as XML texts, the
// PNG pictures they embed, and the parts that tie them together, zipped in
// memory (Deflate).
#include <expected>
#include <string>
#include <vector>

namespace ostrel::chat_export {

inline constexpr const char* kWordMainNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

struct DocxMedia {
  std::string relationship_id;  // "rIdImage1", ...
  std::string file_name;        // "image1.png", stored under word/media/
  std::string png;
};

struct DocxParts {
  std::string document_xml;  // word/document.xml
  std::string styles_xml;    // word/styles.xml
  std::vector<DocxMedia> media;
};

// The relationship id word/document.xml uses for its styles part.
inline constexpr const char* kStylesRelationshipId = "rIdStyles";

// The package's bytes, or the archive library's error text.
std::expected<std::string, std::string> pack_docx(const DocxParts& parts);

// The fixed parts, as written into the package.
std::string docx_content_types_xml();
std::string docx_package_relationships_xml();
std::string docx_document_relationships_xml(const std::vector<DocxMedia>& media);

}  // namespace ostrel::chat_export
