#include "infra/text/markdown_addresses.hpp"

#include <fmt/core.h>

#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

bool escape_at(std::string_view text, std::size_t pos) {
  return pos + 2 < text.size() && text[pos] == '%' && hex_digit_value(text[pos + 1]) >= 0 && hex_digit_value(text[pos + 2]) >= 0;
}

bool taken_as_written(std::string_view address) {
  return address.starts_with('@') || address.starts_with('/') || address.starts_with("~/") ||
         url_scheme(address).has_value();
}

const Regex& image_link_re() {
  static const Regex regex = Regex::fixed(R"(!\[(?P<alt>[^\]]*)\]\((?P<dest>(?:<[^>\n]+>|[^)\n])*)\))");
  return regex;
}

}  // namespace

std::string decode_percent_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (!escape_at(text, pos)) {
      out.push_back(text[pos++]);
      continue;
    }
    const std::size_t start = pos;
    std::string bytes;
    for (; escape_at(text, pos); pos += 3) {
      bytes.push_back(static_cast<char>(hex_digit_value(text[pos + 1]) * 16 + hex_digit_value(text[pos + 2])));
    }
    if (is_valid_utf8(bytes)) {
      out += bytes;
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string markdown_address_path(std::string_view address) {
  return taken_as_written(address) ? std::string(address) : decode_percent_escapes(address);
}

std::string markdown_address_of_relative_path(std::string_view path) {
  std::string out = taken_as_written(path) ? "./" : "";
  for (std::size_t pos = 0; pos < path.size(); ++pos) {
    const char c = path[pos];
    if ((c == '%' && escape_at(path, pos)) || c == '#' || c == '?' || c == '<' || c == '>') {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string markdown_link_destination(std::string_view target) {
  if (target.find_first_of(" ()<>") != std::string_view::npos) return fmt::format("<{}>", target);
  return std::string(target);
}

std::vector<MarkdownImageLink> find_markdown_image_links(std::string_view text) {
  const Regex& regex = image_link_re();
  const std::size_t alt_group = regex.group_index("alt").value_or(0);
  const std::size_t dest_group = regex.group_index("dest").value_or(0);
  std::vector<MarkdownImageLink> links;
  for (const RegexMatch& match : regex.find_all(text)) {
    MarkdownImageLink link{.begin = match.begin(), .end = match.end(), .alt = match.group(alt_group)};
    const std::string_view destination = trim_whitespace(match.group(dest_group));
    const std::size_t close = destination.find('>');
    if (destination.starts_with('<') && close != std::string_view::npos) {
      link.target = trim_whitespace(destination.substr(1, close - 1));
      link.suffix = destination.substr(close + 1);
    } else {
      const std::size_t run = leading_non_whitespace_length(destination);
      link.target = destination.substr(0, run);
      link.suffix = destination.substr(run);
    }
    if (!link.target.empty()) links.push_back(link);
  }
  return links;
}

}  // namespace ostrel::infra
