/*
 * Turns a `chat.md` transcript into one Markdown report. The text is split into role blocks, each
 * assistant block is cleaned into a section with its sources taken out, and repeated sections are
 * dropped. Sources from different replies are then matched by a key and given new numbers in the
 * order they are first listed, and each section's citations are rewritten to those numbers before
 * the merged list is added at the end. Lines are mostly passed as string views, so the string a
 * step cuts up must outlive them.
 */
#include "export/shareable_report.hpp"

#include <unordered_map>
#include <unordered_set>

#include "export/export_language.hpp"
#include "export/export_markdown_text.hpp"
#include "export/export_source_links.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/markdown.hpp"
#include "infra/text/markdown_fences.hpp"
#include "infra/text/unicode_case.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat_export {
namespace {

constexpr std::size_t kScoreCharCap = 16000;
// A reply without a heading of its own needs this score to be kept. A single line of plain text
// reaches it at 1900 characters, since substance_score takes off 700.
constexpr std::size_t kSubstantialScore = 1200;

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// One line of a reply's sources block. `reference` is the number the reply itself used, such as
// S2, and means nothing outside that reply; `key` is what matches the same source across replies.
struct ReportSource {
  std::string reference;
  std::string key;
  std::string label;
  std::optional<std::string> url;
};

struct ReportSection {
  std::string title;
  std::string markdown;
  std::vector<ReportSource> sources;
};

// A source in the merged list. `id` is its new number, and `used_in` holds the titles of the
// sections that list it, each once and in report order.
struct ReportSourceEntry {
  std::string id;
  std::string key;
  std::string label;
  std::optional<std::string> url;
  std::vector<std::string> used_in;
};

// A heading line's level and plain-text name.
std::optional<std::pair<std::size_t, std::string>> heading_of(std::string_view line) {
  std::string_view trimmed = infra::trim_whitespace(line);
  std::size_t level = 0;
  while (level < trimmed.size() && trimmed[level] == '#') ++level;
  // Seven or more `#` are no heading, as in Markdown, but a missing space after them is accepted,
  // so `##Name` is level 2.
  if (level < 1 || level > 6) return std::nullopt;
  std::string_view rest = infra::trim_whitespace_start(trimmed.substr(level));
  if (rest.empty()) return std::nullopt;
  std::string name = render_markdown_plain_text(rest);
  if (name.empty()) return std::nullopt;
  return std::pair{level, std::move(name)};
}

bool is_verification_heading(std::string_view name) {
  std::string_view trimmed = infra::trim_whitespace(name);
  std::string lowered = infra::ascii_lowercase(trimmed);
  return lowered == "verification notes" || lowered == "verification" ||
         infra::is_one_of(trimmed, {"核验", "核验说明", "信息可信度说明"});
}

// Estimates how much a reply holds: its capped length in characters plus a bonus for each line
// that shows structure. Five bullets in 110 characters of text score 110 + 5 * 140 = 810, below
// the 1200 that clean_reply asks for.
std::size_t substance_score(std::string_view content) {
  auto normalised = normalize_export_markdown_body(content);
  std::string text = normalised ? *normalised : std::string(infra::trim_whitespace(content));
  std::vector<std::string_view> lines;
  for (std::string_view line : infra::split_every_line_without_cr(text)) {
    std::string_view trimmed = infra::trim_whitespace(line);
    if (!trimmed.empty()) lines.push_back(trimmed);
  }
  std::size_t score = std::min(infra::utf8_char_count(text), kScoreCharCap);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.starts_with('#')) score += 600;
    if (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ ") ||
        (is_decimal_digit(line.front()) && line.find(". ") != std::string_view::npos)) {
      score += 140;
    }
    if (i + 1 < lines.size() && line.find('|') != std::string_view::npos && is_markdown_table_divider(lines[i + 1])) {
      score += 360;
    }
    if (line.starts_with("```")) score += 220;
  }
  // One or two lines lose 700 points; the test before the subtraction keeps the unsigned score
  // from wrapping below zero.
  if (lines.size() <= 2) score = score > 700 ? score - 700 : 0;
  return score;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool in_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = infra::utf8_char_length(text, pos);
    if (infra::is_unicode_whitespace(infra::utf8_code_point_at(text, pos))) {
      if (!in_space) out.push_back(' ');
      in_space = true;
    } else {
      out.append(text.substr(pos, length));
      in_space = false;
    }
    pos += length;
  }
  return out;
}

// Compares canonical forms, so two spellings of one URL count once; text with no canonical form is
// dropped. The order of adding is kept, and parse_source_line relies on it to take the first.
void add_url(std::vector<std::string>& urls, std::string_view candidate) {
  auto canonical = canonicalize_export_source_url(candidate);
  if (!canonical) return;
  for (const std::string& url : urls) {
    if (url == *canonical) return;
  }
  urls.push_back(std::move(*canonical));
}

std::optional<ReportSource> parse_source_line(std::string_view line) {
  auto payload = markdown_list_payload(infra::trim_whitespace(line));
  if (!payload) return std::nullopt;
  std::string_view text = infra::trim_whitespace_start(*payload);
  if (!text.starts_with('[')) return std::nullopt;
  std::size_t close = text.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view reference = infra::trim_whitespace(text.substr(1, close - 1));
  if (reference.size() < 2 || reference.front() != 'S') return std::nullopt;
  for (char c : reference.substr(1)) {
    if (!is_decimal_digit(c)) return std::nullopt;
  }
  std::string_view rest = infra::trim_whitespace(text.substr(close + 1));
  if (rest.empty()) return std::nullopt;
  // The citation check's own notice sits in the answer's sources block
  // ("[S3] notice citation_warning, ...") but names no source.
  if (rest.starts_with("notice citation_warning")) return std::nullopt;

  std::vector<std::string> urls;
  // Markdown links are collected before the scan for bare URLs, so a link's destination is
  // preferred wherever it stands in the line.
  infra::walk_markdown(rest, infra::MarkdownFlavor::export_document, [&](const infra::MarkdownEvent& event) {
    if (event.enter && event.kind == infra::MarkdownNodeKind::link) add_url(urls, event.destination);
  });
  std::string_view scan = rest;
  while (auto found = find_next_bare_url(scan)) {
    auto [url, punctuation] = split_url_and_trailing_punctuation(scan.substr(*found));
    if (url.empty()) break;
    add_url(urls, url);
    scan = scan.substr(*found + url.size() + punctuation.size());
  }

  std::string joined;
  for (const std::string& segment : normalize_export_source_segments(rest)) {
    // Volatile segments are left out of both the label and the key, so they can't split one source
    // into several.
    if (is_volatile_export_source_segment(segment)) continue;
    if (!joined.empty()) joined += ", ";
    joined += segment;
  }
  ReportSource source;
  source.reference = std::string(reference);
  source.label = joined.empty() ? std::string("Source") : joined;
  std::string meta = infra::unicode_lowercase(collapse_white_space(joined));
  if (!urls.empty()) source.url = urls.front();
  auto key_url = source.url ? canonicalize_export_source_url(*source.url) : std::nullopt;
  // A source without a URL is matched by its label alone; with neither, the key is just `text:`
  // and all such sources share one entry.
  if (!key_url) {
    source.key = "text:" + meta;
  } else if (meta.empty() || meta == "source") {
    source.key = "url:" + *key_url;
  } else {
    // URL and label must both agree: one URL listed as `Annual Report` and as `annual report` is
    // one source, but listed as `Budget` it is another.
    source.key = "url:" + *key_url + "|meta:" + meta;
  }
  return source;
}

enum class FilterMode { keep, skip, sources };

// One assistant reply cleaned for the report; none when it is not kept.
std::expected<std::optional<ReportSection>, std::string> clean_reply(std::string_view reply,
                                                                     std::string_view report_title) {
  auto body = normalize_export_markdown_body(reply);
  if (!body) return std::unexpected(body.error());
  std::vector<std::string_view> body_lines = infra::split_every_line_without_cr(*body);
  std::string cut;
  std::size_t first_title = body_lines.size();
  // Text before the first level-1 title is cut as a preamble. A reply without such a title is kept
  // from its start, even if it has deeper headings.
  for (std::size_t i = 0; i < body_lines.size(); ++i) {
    std::string_view trimmed = infra::trim_whitespace(body_lines[i]);
    if (trimmed.size() >= 3 && trimmed.starts_with("# ")) {
      first_title = i;
      break;
    }
  }
  cut = first_title < body_lines.size() ? join_lines(body_lines, first_title) : *body;
  std::string_view cut_text = infra::trim_whitespace(cut);
  if (cut_text.empty()) return std::nullopt;

  FilterMode mode = FilterMode::keep;
  std::size_t mode_level = 0;
  std::vector<std::string_view> kept;
  std::vector<std::string> source_lines;
  for (std::string_view line : infra::split_every_line_without_cr(cut_text)) {
    if (auto heading = heading_of(line)) {
      auto [level, name] = *heading;
      // A section being dropped ends at a heading of the same or a higher rank. After `## Sources`
      // (level 2), `### Web` stays inside it and `## Next steps` returns to keeping.
      if (mode != FilterMode::keep && mode_level >= level) mode = FilterMode::keep;
      if (is_sources_heading(name)) {
        mode = FilterMode::sources;
        mode_level = level;
        continue;
      }
      if (is_verification_heading(name)) {
        mode = FilterMode::skip;
        mode_level = level;
        continue;
      }
    }
    switch (mode) {
      case FilterMode::keep:
        kept.push_back(line);
        break;
      case FilterMode::skip:
        break;
      case FilterMode::sources: {
        std::string_view trimmed = infra::trim_whitespace(line);
        if (markdown_list_payload(trimmed)) {
          source_lines.emplace_back(trimmed);
        } else if (!trimmed.empty() && (line.starts_with(' ') || line.starts_with('\t')) && !source_lines.empty()) {
          // An indented line that isn't a list item continues the item above it, so a wrapped
          // source is parsed as one line.
          source_lines.back() += " ";
          source_lines.back() += trimmed;
        }
        break;
      }
    }
  }
  std::string joined = join_lines(kept);
  std::string content(infra::trim_whitespace(joined));
  if (content.empty()) return std::nullopt;

  ReportSection section;
  for (const std::string& line : source_lines) {
    if (auto source = parse_source_line(line)) section.sources.push_back(std::move(*source));
  }
  auto own_title = extract_report_title(content);
  // A heading of any level is enough to keep a reply; only a reply without one has to earn its
  // place by score.
  if (!own_title && substance_score(content) < kSubstantialScore) return std::nullopt;
  section.title = own_title ? *own_title : std::string(infra::trim_whitespace(report_title));
  if (!own_title) section.markdown = "# " + std::string(report_title) + "\n\n";
  section.markdown += content;
  if (!section.markdown.ends_with('\n')) section.markdown.push_back('\n');
  return section;
}

}  // namespace

std::optional<std::string> extract_report_title(std::string_view markdown) {
  std::size_t pos = 0;
  while (pos <= markdown.size()) {
    std::size_t end = markdown.find('\n', pos);
    std::string_view line =
        infra::trim_whitespace(markdown.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (line.starts_with('#')) {
      std::size_t hashes = line.find_first_not_of('#');
      if (hashes != std::string_view::npos) {
        std::string_view title = infra::trim_whitespace(line.substr(hashes));
        if (!title.empty()) return std::string(title);
      }
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

// Called at each accepted role line, before the new role is set, and once more after the last
// line.
void flush_chat_transcript_section(std::vector<ChatTranscriptSection>& sections, std::optional<std::string>& role,
                                   std::vector<std::string_view>& lines) {
  if (role) {
    std::string joined = join_lines(lines);
    std::string_view content = infra::trim_whitespace(joined);
    if (!content.empty()) sections.push_back({*role, std::string(content)});
  }
  lines.clear();
  role.reset();
}

std::vector<ChatTranscriptSection> parse_chat_transcript(std::string_view transcript) {
  std::string text(transcript);
  // Erasing only the `\r` leaves `\n` as the one line break the loop below has to know. It is done
  // on a copy, which the collected views point into until each flush.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  std::vector<ChatTranscriptSection> sections;
  std::optional<std::string> role;
  std::vector<std::string_view> lines;
  infra::MarkdownFencedCode fenced;  // a role line inside fenced code is a line of the reply
  std::string_view all = text;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = all.find('\n', pos);
    std::string_view line = all.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    std::string_view trimmed = infra::trim_whitespace(line);
    bool consumed = false;
    // Asked only once a role is open, so a fence in the dropped header can't hide the first role
    // line.
    const bool code = role && fenced.holds(line);
    if (!code && trimmed.size() >= 2 && trimmed.starts_with("##")) {
      std::string_view rest = infra::trim_whitespace(trimmed.substr(trimmed.find_first_not_of('#') == std::string_view::npos
                                                                          ? trimmed.size()
                                                                          : trimmed.find_first_not_of('#')));
      // `## [ User ]` opens a block, as inner spaces and case don't matter. A bracketed name
      // outside the three, such as `## [TOOL]`, is an ordinary line of the current block.
      if (infra::utf8_char_count(rest) >= 2 && rest.starts_with('[') && rest.ends_with(']')) {
        std::string name = infra::ascii_lowercase(infra::trim_whitespace(rest.substr(1, rest.size() - 2)));
        if (infra::is_one_of(name, {"system", "user", "assistant"})) {
          flush_chat_transcript_section(sections, role, lines);
          role = std::move(name);
          consumed = true;
        }
      }
    }
    if (!consumed && role) lines.push_back(line);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  flush_chat_transcript_section(sections, role, lines);
  return sections;
}

std::expected<std::string, std::string> build_chat_shareable_report_markdown(std::string_view transcript) {
  std::string report_title = extract_report_title(transcript).value_or(std::string(kDefaultReportTitle));
  std::vector<ReportSection> sections;
  std::unordered_set<std::string> seen;
  for (const ChatTranscriptSection& transcript_section : parse_chat_transcript(transcript)) {
    if (transcript_section.role != "assistant" || infra::is_all_whitespace(transcript_section.content)) continue;
    auto cleaned = clean_reply(transcript_section.content, report_title);
    if (!cleaned) return std::unexpected(cleaned.error());
    if (!*cleaned) continue;
    std::string identity(infra::trim_whitespace((*cleaned)->markdown));
    // Replies are compared after cleaning, so two that differ only in their sources block count as
    // repeats, and the first one's sources are used.
    if (!seen.insert(std::move(identity)).second) continue;
    sections.push_back(std::move(**cleaned));
  }
  if (sections.empty()) return std::unexpected(std::string(kNoReportContent));

  std::vector<ReportSourceEntry> entries;
  std::unordered_map<std::string, std::size_t> entry_by_key;
  const infra::Regex& reference_re = source_reference_re();
  std::size_t ref_group = reference_re.group_index("ref").value_or(1);
  std::string report;
  report.reserve(transcript.size());
  for (std::size_t index = 0; index < sections.size(); ++index) {
    ReportSection& section = sections[index];
    std::string_view title = infra::trim_whitespace(section.title);
    // Made anew for each section, since a reference has meaning only inside its own reply. If
    // reply 1 lists A and B as S1 and S2, and reply 2 lists B and C as S1 and S2, the merged list
    // is A, B, C and reply 2's map is S1 to S2, S2 to S3.
    std::unordered_map<std::string, std::string> ids;
    for (ReportSource& source : section.sources) {
      auto [it, added] = entry_by_key.try_emplace(source.key, entries.size());
      if (added) {
        ReportSourceEntry entry;
        entry.id = "S" + std::to_string(entries.size() + 1);
        entry.key = source.key;
        entry.label = source.label;
        entry.url = source.url;
        if (!title.empty()) entry.used_in.emplace_back(title);
        entries.push_back(std::move(entry));
      } else {
        ReportSourceEntry& entry = entries[it->second];
        // A repeat only fills gaps: a missing URL, or a real label in place of the fallback
        // `Source`. Otherwise the first mention stands.
        if (!entry.url && source.url) entry.url = source.url;
        if (entry.label == "Source" && source.label != "Source") entry.label = source.label;
        if (!title.empty() && std::find(entry.used_in.begin(), entry.used_in.end(), title) == entry.used_in.end()) {
          entry.used_in.emplace_back(title);
        }
      }
      ids[source.reference] = entries[it->second].id;
    }
    // The blank line before `---` matters: without it Markdown would read the text above as a
    // heading.
    if (index > 0) report += "\n\n---\n\n";
    std::string_view markdown = infra::trim_whitespace(section.markdown);
    std::size_t pos = 0;
    // All citations are replaced in one pass over the section's own text. Renaming them one after
    // another could turn S1 into S2 and then that same S2 into S3.
    for (const infra::RegexMatch& match : reference_re.find_all(markdown)) {
      auto id = ids.find(std::string(match.group(ref_group)));
      // A reference with no source line stays as written: `pos` isn't moved, so the next append
      // copies it along.
      if (id == ids.end()) continue;
      report.append(markdown.substr(pos, match.begin() - pos));
      report += "[" + id->second + "]";
      pos = match.end();
    }
    report.append(markdown.substr(pos));
  }

  if (!entries.empty()) {
    // The language is judged from the sections alone, before any of the list's own words are
    // added.
    const ExportLanguageLabels& labels = export_language_labels(detect_export_html_lang(report));
    report += "\n\n---\n\n## ";
    report += labels.sources_heading;
    report += "\n\n";
    for (const ReportSourceEntry& entry : entries) {
      report += "- [" + entry.id + "] " + entry.label;
      if (entry.url) {
        report += " \u2014 [";
        report += labels.view_source;
        report += "](" + *entry.url + ")";
      }
      if (!entry.used_in.empty()) {
        report += " \u2014 ";
        report += labels.used_in;
        report += ": ";
        for (std::size_t i = 0; i < entry.used_in.size(); ++i) {
          if (i > 0) report += " / ";
          report += entry.used_in[i];
        }
      }
      report += "\n";
    }
  }
  if (!report.ends_with('\n')) report.push_back('\n');
  return report;
}

// Keeps views into `spec.messages` and copies only what is returned. Blank replies don't count, so
// the last reply is the last one with text.
std::expected<std::string, std::string> assemble(const ExportSpec& spec) {
  std::vector<std::string_view> replies;
  for (const app::ChatMessageInput& message : spec.messages) {
    if (!infra::equals_ignore_ascii_case(message.role, "assistant")) continue;
    std::string_view content = infra::trim_whitespace(message.content);
    if (!content.empty()) replies.push_back(content);
  }
  if (replies.empty()) return std::unexpected(std::string(kNoAssistantContent));
  if (!spec.full_session) return std::string(replies.back());
  std::string out;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    if (i > 0) out += "\n\n";
    out.append(replies[i]);
  }
  return out;
}

}  // namespace ostrel::chat_export
