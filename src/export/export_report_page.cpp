/*
 * Renders export Markdown as one HTML page with its style sheet inlined. The language is detected
 * first because it feeds both the lang attribute and the label of the source links. The body is
 * rendered next, its source links are replaced in the finished HTML, and the fixed page shell is
 * then put around it. The title is plain text and is escaped here, while the body is already HTML
 * and goes in unescaped.
 */
#include "export/export_report_page.hpp"

#include "export/export_language.hpp"
#include "export/export_source_links.hpp"
#include "export/shareable_report.hpp"
#include "infra/text/markdown.hpp"
#include "infra/text/html_escape.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat_export {
namespace {

// For example, with no title in the text, the fallback "q3_sales-report" gives "q3 sales report".
// A fallback such as "___" turns into blanks only, is trimmed to nothing and gives way to the
// fixed title.
std::string page_title(std::string_view markdown, std::optional<std::string_view> fallback_name) {
  if (auto title = extract_report_title(markdown)) return *title;
  if (fallback_name) {
    std::string name(*fallback_name);
    for (char& c : name) {
      if (c == '_' || c == '-') c = ' ';
    }
    std::string_view trimmed = infra::trim_whitespace(name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "Export Report";
}

// Links whose label is their address or "View source" become pills labelled
// in the page's language; every other link stays as rendered.
std::string with_source_pills(const std::string& html, std::string_view language) {
  const infra::Regex& link = html_bare_url_link_re();
  // The defaults 1 and 2 are the positions of the two groups in the pattern.
  std::size_t href_group = link.group_index("href").value_or(1);
  std::size_t label_group = link.group_index("label").value_or(2);
  std::string out;
  out.reserve(html.size());
  std::size_t pos = 0;
  for (const infra::RegexMatch& match : link.find_all(html)) {
    std::string_view href = match.group(href_group);
    std::string_view label = match.group(label_group);
    // Both sides are compared as they stand in the HTML. Skipping without moving `pos` leaves the
    // link in the stretch that the next append copies unchanged.
    if (label != href && label != "View source") continue;
    out.append(std::string_view(html).substr(pos, match.begin() - pos));
    out += "<a class=\"auto-link\" href=\"";
    // The address comes out of an existing href attribute, so it is already escaped; escaping it
    // again would turn "&amp;" into "&amp;amp;".
    out.append(href);
    out += "\" target=\"_blank\" rel=\"noreferrer noopener\">";
    out += view_source_label(language);
    out += "</a>";
    pos = match.end();
  }
  out.append(std::string_view(html).substr(pos));
  return out;
}

}  // namespace

std::string render_export_report_html(std::string_view markdown, std::optional<std::string_view> fallback_name) {
  std::string_view language = detect_export_html_lang(markdown);
  // The body normalisation writes its links with the English label "View source", and this step
  // translates them for the page.
  std::string body = with_source_pills(infra::render_markdown_html(markdown, infra::MarkdownFlavor::export_document),
                                       language);
  std::string page;
  page.reserve(body.size() + 8192);
  page += "<!DOCTYPE html>\n";
  page += "<html lang=\"";
  page.append(language);
  page += "\">\n";
  page += "<head>\n";
  page += "  <meta charset=\"utf-8\">\n";
  page += "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "  <meta name=\"generator\" content=\"Ostrel Export\">\n";
  page += "  <title>" + infra::escape_html(page_title(markdown, fallback_name)) + "</title>\n";
  page += "  <style>\n";
  page += embedded_export_text("export_report_page.css");
  page += "  </style>\n";
  page += "</head>\n";
  page += "<body>\n";
  page += "  <main class=\"page\">\n";
  page += "    <header class=\"hero\">\n";
  page += "      <div class=\"eyebrow\">Ostrel Export</div>\n";
  page += "    </header>\n";
  page += "    <article class=\"report markdown-body\">\n";
  page += body;
  // Keeps the closing article tag on a line of its own.
  if (!body.ends_with('\n')) page += "\n";
  page += "    </article>\n";
  page += "  </main>\n";
  page += "</body>\n";
  page += "</html>\n";
  return page;
}

}  // namespace ostrel::chat_export
