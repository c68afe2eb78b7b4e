/*
 * Copies the text in a single pass over the input, so the "&" of an entity just written is not
 * escaped again.
 */
#include "infra/text/html_escape.hpp"

namespace ostrel::infra {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace ostrel::infra
