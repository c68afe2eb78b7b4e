#pragma once
// The addresses of Markdown links and images as the interface reads them: the
// path an address names, the address that names a path, and the image links of
// a text found by pattern (no parse) for rewriting their targets in place.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::infra {

// `text` with each run of "%XX" escapes that spells UTF-8 replaced by what it
// spells; a run that does not ("%FF", a character cut in half) and a "%" not
// followed by two hexadecimal digits ("50%off.png") stay as written. "+" is
// no space here.
std::string decode_percent_escapes(std::string_view text);

// The path a link or image address names. A handle ("@session/..."), an
// absolute or "~/" path, a drive path ("C:\...") and an address with a scheme
// are taken as written; any other address is a URL path, its escapes decoded:
// "my%20chart.png" names "my chart.png", "%E5%9B%BE.png" names "图.png".
// "#" and "?" belong to the name.
std::string markdown_address_path(std::string_view address);

// The address that a browser and `markdown_address_path` both read as the
// relative `path`: a "%" that would start an escape is written "%25", "#",
// "?", "<" and ">" are escaped, and a path that would be taken as written
// ("@x.png", "a:b.png") gets a leading "./".
std::string markdown_address_of_relative_path(std::string_view path);

// A link target as Markdown writes it: in angle brackets when it holds a
// space, "(", ")", "<" or ">".
std::string markdown_link_destination(std::string_view target);

// An inline image link "![alt](destination)" on one line. `target` is the
// destination without its angle brackets, trimmed; `suffix` what follows it
// before the ")" (a title).
struct MarkdownImageLink {
  std::size_t begin = 0;  // the link's bytes in the text
  std::size_t end = 0;
  std::string_view alt;
  std::string_view target;
  std::string_view suffix;
};

// The image links of `text` with a target, left to right, none inside code:
// fenced code (read as MarkdownFencedCode reads it, in quotes too) and code
// spans. A destination outside angle brackets ends at the first ")".
std::vector<MarkdownImageLink> find_markdown_image_links(std::string_view text);

// A link reference definition "[label]: destination" on a line of its own,
// a title after the destination allowed: what a reference-style link or
// image ("![alt][label]") points at.
struct MarkdownReferenceDefinition {
  std::size_t begin = 0;  // the definition's bytes in the text, "[" to the line's end
  std::size_t end = 0;
  std::string_view label;
  std::string_view target;            // the destination without its angle brackets
  std::size_t destination_begin = 0;  // the destination as written, brackets included
  std::size_t destination_end = 0;
};

// The reference definitions of `text`, top to bottom: each opens a line
// (after quote markers ">" and up to three spaces) that starts the text,
// follows a blank line or follows another definition, outside fenced code
// (read as for find_markdown_image_links).
// A footnote ("[^1]: ...") is none; a destination on the next line is not
// read.
std::vector<MarkdownReferenceDefinition> find_markdown_reference_definitions(std::string_view text);

// A label as references match it: trimmed, each run of white space one
// space, ASCII letters in lower case.
std::string markdown_reference_key(std::string_view label);

// The keys of the labels the reference-style images of `text` name:
// "![alt][label]", "![label][]" and "![label]" not followed by "(", none
// inside code.
std::vector<std::string> find_markdown_image_reference_keys(std::string_view text);

}  // namespace ostrel::infra
