#pragma once
// What a server's HTML page says, without its markup: the words a proxy's or a
// web server's error page (a 502 from nginx, a gateway's own page) gives in
// place of the JSON error a service would send. Only a body that is an HTML
// page is read so; any other text is none of this unit's business.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::infra {

// At most this many characters of a page's words are kept.
inline constexpr std::size_t html_page_words_max_chars = 300;

// None unless `body` is an HTML page (its first mark-up is a doctype or an
// html, head, body or title tag). Else its title; when the title only repeats
// `status_line` ("502 Bad Gateway"), or there is none, the page's visible text
// (scripts, styles and comments left out) with that repeat dropped from its
// start, or the title where nothing else is left. Entities are decoded, runs of
// white space made one space, and the words cut to html_page_words_max_chars
// with "…"; a page without words gives an empty text.
std::optional<std::string> html_page_words(std::string_view body, std::string_view status_line = {});

}  // namespace ostrel::infra
