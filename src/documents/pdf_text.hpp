#pragma once
// The text of a local PDF file, read by poppler's `pdftotext` in a child
// process: nothing of poppler is linked into the program, so a crafted PDF
// that crashes, hangs or exhausts the parser ends only the child. The child
// runs with the user's environment, under `prlimit` (2 GiB of address space)
// and a 60 s time-out; poppler-data's tables read the predefined CJK
// encodings, so every PDF goes to the same extractor.
//
// The text: the pages `pdftotext` separates by form feeds, each without the
// line breaks it writes at a page's end, joined by "\n" (a page without text
// included, as an empty line); invalid UTF-8 becomes U+FFFD. An empty text is
// a success. Nothing is written, cached or logged here.
#include <expected>
#include <filesystem>
#include <string>

namespace ostrel::documents::pdf_text {

// Error: "primary extractor failed: {reason}", the reason one of: the
// system's text of a failed open; "the document is encrypted and the empty
// password does not open it"; "poppler could not open the document: {its
// first line}"; "pdftotext exit status {n}: {its first line}"; "pdftotext
// ended by signal {n}"; "pdftotext timed out after 60 s"; "text larger than
// 256 MiB"; "pdftotext not found (install poppler-utils)".
std::expected<std::string, std::string> extract_pdf_text(const std::filesystem::path& path);

}  // namespace ostrel::documents::pdf_text
