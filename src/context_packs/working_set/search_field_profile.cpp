/*
 * Describes one search by its filters and rows: the filter values that set it apart, how its rows
 * spread over their fields, and whether the rows seem to disagree with the filters. The keys that
 * vary between searches are found first, across the whole request, and then passed in for each
 * record's profile. Patent mode is decided from the tool name and the row keys, and changes which
 * fields are read and how they are named. Filter and row texts are compared in one folded form,
 * while the reported partition and dimensions keep display values.
 */
#include "context_packs/working_set/search_field_profile.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/unicode_case.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

using infra::Json;

// Longer values are dropped, not cut, which keeps free text out of the dimensions; a value of
// exactly 80 characters stays.
constexpr std::size_t dimension_value_max_chars = 80;
// Used twice: as the most distinct values an ordinary field may have to be kept, and as the length
// of the reported count list.
constexpr std::size_t top_count_limit = 8;

// Traditional forms and their simplified ones, as UTF-8.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> simplified_forms{{
    {"\u570B", "\u56FD"}, {"\u5C08", "\u4E13"}, {"\u6A5F", "\u673A"}, {"\u70BA", "\u4E3A"}, {"\u8166", "\u8111"},
    {"\u83EF", "\u534E"}, {"\u8853", "\u672F"}, {"\u8ECA", "\u8F66"}, {"\u96FB", "\u7535"},
}};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "2021-03-04" gives "20210304"; a text without digits gives an empty string.
std::string ascii_digits_of(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (infra::is_ascii_digit(c)) digits += c;
  return digits;
}

std::vector<std::string> without_repeats(std::vector<std::string> values) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  // `insert` copies the string into `seen`, so it can still be moved into `kept` afterwards. The
  // first of equal values stays, in its original place.
  for (std::string& value : values)
    if (seen.insert(value).second) kept.push_back(std::move(value));
  return kept;
}

// A filter's values without repeats, in comparison form, as a sorted set.
std::set<std::string> comparison_set(const Json& value) {
  std::set<std::string> forms;
  // Order and case do not matter: ["US", "cn"] and ["CN", "us"] give the same set. Objects inside
  // a filter add nothing, so the set can be empty, and callers skip such a filter.
  for (const std::string& display : collect_display_values(value))
    if (auto form = search_comparison_form(display)) forms.insert(std::move(*form));
  return forms;
}

bool is_one_of_keys(std::string_view key, std::initializer_list<std::string_view> keys) { return infra::is_one_of(key, keys); }

bool record_in_patent_mode(const Json& record, std::span<const Json> rows) {
  // A tool name containing "patent" settles the mode without looking at the rows. Otherwise one
  // row with one patent key puts the whole record in patent mode.
  if (infra::ascii_lowercase(infra::text_member_or_empty(record, "tool_name")).find("patent") != std::string::npos) return true;
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    for (auto member = row.begin(); member != row.end(); ++member)
      if (is_one_of_keys(normalize_key(member.key()),
                         {"ipc", "ipccodes", "ipc_codes", "filingdate", "filing_date", "patentnumber", "patent_number",
                          "applicationdate", "application_date", "publicationnumber", "publication_number"}))
        return true;
  }
  return false;
}

std::map<std::string, std::vector<std::string>> partition_of(const Json* filters, const std::set<std::string>& keys) {
  std::map<std::string, std::vector<std::string>> partition;
  if (!filters) return partition;
  for (const std::string& key : keys) {
    // The prefix is eight characters long, so "filters.country" looks up "country" in the filters;
    // a key without the prefix is passed over.
    if (!key.starts_with("filters.")) continue;
    const Json* value = infra::json_member(*filters, std::string_view(key).substr(8));
    if (!value) continue;
    // Shows the values as written and in their order, not in the folded form used to find the
    // varying keys.
    std::vector<std::string> shown = without_repeats(collect_display_values(*value));
    if (!shown.empty()) partition.emplace(key, std::move(shown));
  }
  return partition;
}

std::map<std::string, SearchDimensionSummary> dimension_summaries(std::span<const Json> rows, bool patent_mode) {
  // Each row's values are kept because a field's presence can only be counted once the names from
  // all rows are known.
  std::vector<std::map<std::string, std::vector<std::string>>> per_row;
  std::set<std::string> names;
  for (const Json& row : rows) {
    per_row.push_back(row_dimension_values(row, patent_mode));
    for (const auto& [name, values] : per_row.back()) names.insert(name);
  }
  std::map<std::string, SearchDimensionSummary> summaries;
  // Rows that are not objects have no dimensions but still count here, so they add to a field's
  // missing count.
  const std::uint64_t row_count = rows.size();
  for (const std::string& name : names) {
    std::map<std::string, std::uint64_t> counts;
    std::uint64_t present = 0;
    for (const auto& dims : per_row) {
      const auto found = dims.find(name);
      if (found == dims.end() || found->second.empty()) continue;
      ++present;
      // A row lists a value once per field, so each count is a number of rows, not of mentions.
      for (const std::string& value : found->second) ++counts[value];
    }
    const bool ipc = patent_mode && name == "ipc_prefix";
    const std::uint64_t distinct = counts.size();
    const bool repeated = std::ranges::any_of(counts, [](const auto& entry) { return entry.second > 1; });
    // A field is kept when at least half of the rows have it (5 of 10, not 4) and it has at most 8
    // distinct values. From 4 rows up, a field whose values are all different, one per row, is
    // dropped, because its counts would show no grouping. IPC prefixes are exempt from the last
    // two tests.
    const bool keep = present * 2 >= row_count && distinct >= 1 && (distinct <= top_count_limit || ipc) &&
                      (row_count < 4 || ipc || distinct != present || repeated);
    if (!keep) continue;
    // With 10 rows of which 7 have the field, the denominator is 7 and the missing count 3.
    SearchDimensionSummary summary{.denominator = present, .missing_count = row_count - present, .top_counts = {}};
    summary.top_counts.assign(counts.begin(), counts.end());
    // The map delivers the values in text order and the stable sort keeps that order among equal
    // counts: CN 2, EP 3, US 2 becomes EP, CN, US.
    std::ranges::stable_sort(summary.top_counts, [](const auto& a, const auto& b) { return a.second > b.second; });
    // Cuts only IPC prefixes, since other fields with more values were not kept; the denominator
    // still covers the rows whose values are cut.
    if (summary.top_counts.size() > top_count_limit) summary.top_counts.resize(top_count_limit);
    summaries.emplace(name, std::move(summary));
  }
  return summaries;
}

// Names the row fields in which a filter's value may show up, the filter's own key included. The
// widening goes one way: in patent mode an assignee filter also reads the owner fields, but an
// owner filter does not read the assignee fields.
std::set<std::string> alignment_fields(const std::string& filter_key, bool patent_mode) {
  std::set<std::string> fields{filter_key};
  const std::string normal = normalize_key(filter_key);
  if (is_one_of_keys(normal, {"owner", "owners"})) fields.insert({"owner", "owners"});
  if (is_one_of_keys(normal, {"source", "sourcetype", "source_type"})) fields.insert({"source", "source_type"});
  if (is_one_of_keys(normal, {"country", "authority", "jurisdiction"}))
    fields.insert({"jurisdiction", "country", "publication_country", "authority"});
  if (patent_mode && is_one_of_keys(normal, {"assignee", "assignees", "applicant", "applicants"}))
    fields.insert({"assignees", "assignee", "applicants", "applicant", "current_assignee", "owner", "owners"});
  return fields;
}

// `wanted` must not be empty, or every row with a value would count as a mismatch; the caller
// skips such filters.
bool rows_contradict_filter(std::span<const Json> rows, const std::set<std::string>& wanted, const std::set<std::string>& fields) {
  std::uint64_t counted = 0;
  std::uint64_t mismatched = 0;
  for (const Json& row : rows) {
    std::vector<std::string> found;
    for (const std::string& field : fields)
      if (const Json* value = infra::json_member(row, field))
        for (const std::string& text : collect_string_values(*value))
          if (auto form = search_comparison_form(text)) found.push_back(std::move(*form));
    // A row that has none of the fields says nothing about the filter, so it counts neither for
    // nor against it.
    if (found.empty()) continue;
    ++counted;
    // One match is enough, and either text may contain the other: the filter "us" accepts "us-ca",
    // and the filter "us-ca" accepts "us".
    const bool matches = std::ranges::any_of(wanted, [&](const std::string& filter) {
      return std::ranges::any_of(found, [&](const std::string& value) {
        return value.find(filter) != std::string::npos || filter.find(value) != std::string::npos;
      });
    });
    if (!matches) ++mismatched;
  }
  // Needs at least 3 rows with a value and a fifth of them mismatched: 1 of 5 is enough, 1 of 6 is
  // not, and 2 of 2 is too few rows.
  return counted >= 3 && mismatched >= 1 && mismatched * 5 >= counted;
}

bool value_has_date_number(const Json& value) {
  if (value.is_array()) return std::ranges::any_of(value, [](const Json& element) { return date_number_from_value(element).has_value(); });
  return date_number_from_value(value).has_value();
}

bool is_date_like_key(std::string_view key) {
  const std::string normal = normalize_key(key);
  if (normal.find("date") != std::string::npos) return true;
  // Dropping the underscores lets one list cover both "created_at" and "createdAt", which become
  // "createdat".
  std::string bare;
  for (char c : normal)
    if (c != '_') bare += c;
  return is_one_of_keys(bare, {"createdat", "updatedat", "timestamp", "publishedat"}) || bare.ends_with("timestamp");
}

void add_typed_date_fields(std::set<std::string>& fields, std::string_view type, bool patent_mode) {
  static constexpr std::array<std::string_view, 8> other_default{"date",       "published_at", "publishedAt", "published_date",
                                                                 "created_at", "createdAt",    "updated_at",  "updatedAt"};
  auto add = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) fields.emplace(name);
  };
  // A publication type is handled the same way in both modes, so it comes first. Outside patent
  // mode any other type gets the general date names; in patent mode an unknown or missing type
  // gets both the filing and the publication names.
  if (type == "published" || type == "publication") {
    add({"publication_date", "publicationDate", "published_date", "published_at", "publishedAt", "date"});
  } else if (!patent_mode) {
    fields.insert(other_default.begin(), other_default.end());
  } else if (type == "filing" || type == "application") {
    add({"application_date", "applicationDate", "filing_date", "filingDate"});
  } else if (type == "priority") {
    add({"priority_date", "priorityDate"});
  } else {
    add({"application_date", "applicationDate", "filing_date", "filingDate", "publication_date", "publicationDate"});
  }
}

bool rows_outside_date_bounds(std::span<const Json> rows, const Json& filters, bool patent_mode) {
  const Json* from = infra::json_member(filters, "date_from");
  const Json* to = infra::json_member(filters, "date_to");
  const auto lower_bound = from ? date_number_from_value(*from) : std::nullopt;
  const auto upper_bound = to ? date_number_from_value(*to) : std::nullopt;
  // Without a readable bound there is no range to check, so the rows cannot be outside it.
  if (!lower_bound && !upper_bound) return false;
  // A missing bound becomes the smallest or largest number, which leaves that side of the range
  // open.
  const std::int64_t lower = lower_bound.value_or(std::numeric_limits<std::int64_t>::min());
  const std::int64_t upper = upper_bound.value_or(std::numeric_limits<std::int64_t>::max());
  const Json* type_value = infra::json_member(filters, "date_type");
  const std::string type = type_value && type_value->is_string()
                               ? infra::ascii_lowercase(infra::trim_whitespace(type_value->get_ref<const std::string&>()))
                               : std::string();

  // The names are gathered over all rows before any row is judged, so the same candidates apply to
  // each of them.
  std::set<std::string> fields;
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    for (auto member = row.begin(); member != row.end(); ++member)
      if (is_date_like_key(member.key()) && value_has_date_number(member.value())) fields.insert(member.key());
  }
  add_typed_date_fields(fields, type, patent_mode);

  std::uint64_t dated = 0;
  std::uint64_t outside = 0;
  for (const Json& row : rows)
    for (const std::string& field : fields) {
      const Json* value = infra::json_member(row, field);
      if (!value || value->is_array()) continue;
      const auto number = date_number_from_value(*value);
      if (!number) continue;
      ++dated;
      if (*number < lower || *number > upper) ++outside;
      // One date settles a row, and stopping here keeps a row with several date fields from being
      // counted more than once.
      break;
    }
  // The same threshold as for the other filters: 2 of 10 dated rows outside the range are enough,
  // 1 of 10 is not.
  return dated >= 3 && outside >= 1 && outside * 5 >= dated;
}

bool rows_misaligned_with_filters(std::span<const Json> rows, const Json& filters, bool patent_mode) {
  for (auto member = filters.begin(); member != filters.end(); ++member) {
    // Date filters describe a range and not a value to look for, so they are left to the bounds
    // check at the end.
    if (is_one_of_keys(member.key(), {"date_from", "date_to", "date_type"})) continue;
    const std::set<std::string> wanted = comparison_set(member.value());
    if (wanted.empty()) continue;
    if (rows_contradict_filter(rows, wanted, alignment_fields(member.key(), patent_mode))) return true;
  }
  return rows_outside_date_bounds(rows, filters, patent_mode);
}

// Flattens arrays at any depth, but enters objects only with `walk_objects`. From [1, " a ", null,
// {"x": "b"}] it collects "1" and "a", and with `walk_objects` also "b". Null and blank texts add
// nothing.
void collect_into(const Json& value, bool walk_objects, std::vector<std::string>& out) {
  if (value.is_boolean()) {
    out.emplace_back(value.get<bool>() ? "true" : "false");
  } else if (value.is_number()) {
    out.push_back(infra::json_dump(value));
  } else if (value.is_string()) {
    const std::string_view trimmed = infra::trim_whitespace(value.get_ref<const std::string&>());
    if (!trimmed.empty()) out.emplace_back(trimmed);
  } else if (value.is_array() || (walk_objects && value.is_object())) {
    for (const Json& element : value) collect_into(element, walk_objects, out);
  }
}

// Expects a key already passed through `normalize_key`. Ids, links and free text tend to differ in
// every row, so counting their values would show no distribution.
bool is_excluded_normal_key(std::string_view normal) {
  static const std::set<std::string, std::less<>> excluded{
      "id",           "url",          "doi",           "name",          "link",         "title",
      "snippet",      "summary",      "paperid",       "abstract",      "patentid",     "paper_id",
      "sourceurl",    "patent_id",    "source_url",    "description",   "canonicalurl", "patentnumber",
      "canonical_url", "patent_number", "publicationnumber", "publication_number"};
  return excluded.contains(normal);
}

}  // namespace

std::vector<std::string> collect_display_values(const Json& value) {
  std::vector<std::string> out;
  collect_into(value, false, out);
  return out;
}

// Unlike the display form this also reads inside objects, so a row value such as {"name": "X"} can
// still be compared with a filter.
std::vector<std::string> collect_string_values(const Json& value) {
  std::vector<std::string> out;
  collect_into(value, true, out);
  return out;
}

std::set<std::string> collect_date_year_values(const Json& value) {
  std::set<std::string> years;
  if (value.is_array()) {
    // The set joins the years of all elements, so a year that occurs twice in an array is listed
    // once.
    for (const Json& element : value) years.merge(collect_date_year_values(element));
    return years;
  }
  std::string text;
  if (value.is_number())
    text = infra::json_dump(value);
  else if (value.is_string())
    text = ascii_digits_of(value.get_ref<const std::string&>());
  // The year is read from the first four characters, so a date has to start with it: "2021-03-04"
  // and 20210304 both give "2021". Anything shorter gives no year.
  if (text.size() >= 4) years.insert(text.substr(0, 4));
  return years;
}

std::optional<std::int64_t> date_number_from_value(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // A value above the signed limit would turn negative in the cast, so it is refused. Fractions
    // reach the string test further down and give none as well.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_string()) return std::nullopt;
  const std::string digits = ascii_digits_of(value.get_ref<const std::string&>());
  if (digits.empty()) return std::nullopt;
  std::int64_t number = 0;
  // Stopping after eight digits drops a time of day and rules out overflow: "2021-03-04T10:15"
  // gives 20210304.
  for (char c : std::string_view(digits).substr(0, 8)) number = number * 10 + (c - '0');
  return number;
}

std::optional<std::string> ipc_prefix(std::string_view text) {
  const std::string_view trimmed = infra::trim_whitespace(text);
  // The length is tested first because the four characters after it are read by index. " h04l
  // 9/32" passes and gives "H04L"; "H4L" is too short.
  if (trimmed.size() < 4 || !is_ascii_letter(trimmed[0]) || !infra::is_ascii_digit(trimmed[1]) ||
      !infra::is_ascii_digit(trimmed[2]) || !is_ascii_letter(trimmed[3]))
    return std::nullopt;
  std::string prefix(trimmed.substr(0, 4));
  prefix[0] = infra::ascii_upper(prefix[0]);
  prefix[3] = infra::ascii_upper(prefix[3]);
  return prefix;
}

// Underscores survive while spaces, hyphens and other characters go: "Filing Date" gives
// "filingdate" but "filing_date" stays as it is. That is why the key lists hold both spellings.
std::string normalize_key(std::string_view key) {
  std::string normal;
  for (char c : key)
    if (is_ascii_letter(c) || infra::is_ascii_digit(c) || c == '_') normal += infra::ascii_lower(c);
  return normal;
}

bool field_is_excluded_dimension(std::string_view key) { return is_excluded_normal_key(normalize_key(key)); }

// The record's own filters win over those in its call arguments, which are tried in the order
// listed. A value that is not an object is passed over. The result points into `record`, so it is
// valid only as long as the record is, and it is null when no filters are found.
const Json* record_search_filters(const Json& record) {
  if (const Json* filters = infra::json_member(record, "filters"); filters && filters->is_object()) return filters;
  for (std::string_view arguments : {"tool_input", "raw_input", "executed_input"})
    if (const Json* filters = infra::json_member(infra::json_member(record, arguments), "filters"); filters && filters->is_object())
      return filters;
  return nullptr;
}

std::optional<std::string> search_comparison_form(std::string_view text) {
  std::string simplified(infra::trim_whitespace(text));
  // Blank text gives none and not an empty string, which as a substring would match every value in
  // the row comparison.
  if (simplified.empty()) return std::nullopt;
  // Each search resumes behind the form just inserted, so replaced text is not scanned again.
  for (const auto& [traditional, simple] : simplified_forms)
    for (auto at = simplified.find(traditional); at != std::string::npos; at = simplified.find(traditional, at + simple.size()))
      simplified.replace(at, traditional.size(), simple);
  std::string lowered = infra::unicode_lowercase(simplified);
  if (lowered.empty()) return std::nullopt;
  return lowered;
}

std::set<std::string> search_partition_filter_keys(const std::vector<Json>& search_records) {
  std::vector<const Json*> records;
  records.reserve(search_records.size());
  for (const Json& record : search_records) records.push_back(&record);
  return search_partition_filter_keys(records);
}

std::set<std::string> search_partition_filter_keys(std::span<const Json* const> search_records) {
  std::map<std::string, std::vector<std::set<std::string>>> sets_by_key;
  for (const Json* record : search_records) {
    const Json* filters = record_search_filters(*record);
    if (!filters) continue;
    for (auto member = filters->begin(); member != filters->end(); ++member)
      if (std::set<std::string> forms = comparison_set(member.value()); !forms.empty())
        sets_by_key[member.key()].push_back(std::move(forms));
  }
  std::set<std::string> keys;
  // A single search has nothing to differ from, so no key can set it apart.
  if (search_records.size() < 2) return keys;
  for (const auto& [key, sets] : sets_by_key) {
    // A key has to have a value in every search; one search without it, or with a blank value,
    // rules the key out.
    if (sets.size() != search_records.size()) continue;
    // Comparing with the first set is enough, since sets that all equal it equal each other.
    // Searches for US, CN and US give "filters.country" for a "country" filter, while "US" and
    // "us" count as the same.
    if (std::ranges::any_of(sets, [&](const std::set<std::string>& set) { return set != sets.front(); }))
      keys.insert("filters." + key);
  }
  return keys;
}

std::map<std::string, std::vector<std::string>> row_dimension_values(const Json& row, bool patent_mode) {
  // Sets by output name, because several keys can feed one dimension: "country" and "authority" in
  // the same row join under "jurisdiction" without repeats.
  std::map<std::string, std::set<std::string>> dimensions;
  if (!row.is_object()) return {};
  for (auto member = row.begin(); member != row.end(); ++member) {
    const std::string& key = member.key();
    const std::string normal = normalize_key(key);
    if (is_excluded_normal_key(normal)) continue;
    std::string name = key;
    std::vector<std::string> values;
    if (is_one_of_keys(normal, {"country", "authority", "jurisdiction", "publicationcountry", "publication_country"})) {
      name = "jurisdiction";
      values = collect_display_values(member.value());
    } else if (patent_mode && is_one_of_keys(normal, {"ipc", "ipccodes", "ipc_codes", "classifications"})) {
      name = "ipc_prefix";
      // Codes are shortened to their four-character prefix so that related ones group together; a
      // code of another shape is dropped.
      for (const std::string& code : collect_display_values(member.value()))
        if (auto prefix = ipc_prefix(code)) values.push_back(std::move(*prefix));
    } else if (patent_mode && is_one_of_keys(normal, {"filingdate", "filing_date", "applicationdate", "application_date"})) {
      // Only patent mode reduces these dates to years. In other records they fall to the last
      // branch and keep their full values under their own key.
      name = "application_year";
      const auto years = collect_date_year_values(member.value());
      values.assign(years.begin(), years.end());
    } else if (patent_mode &&
               is_one_of_keys(normal, {"publisheddate", "published_date", "publicationdate", "publication_date"})) {
      name = "publication_year";
      const auto years = collect_date_year_values(member.value());
      values.assign(years.begin(), years.end());
    } else {
      values = collect_display_values(member.value());
    }
    for (std::string& value : without_repeats(std::move(values)))
      if (infra::utf8_char_count(value) <= dimension_value_max_chars) dimensions[name].insert(std::move(value));
  }
  std::map<std::string, std::vector<std::string>> sorted;
  for (auto& [name, values] : dimensions)
    if (!values.empty()) sorted.emplace(name, std::vector<std::string>(values.begin(), values.end()));
  return sorted;
}

SearchFieldProfile build_search_field_profile(const Json& record, std::span<const Json> rows,
                                              const std::set<std::string>& partition_keys) {
  SearchFieldProfile profile;
  const Json* filters = record_search_filters(record);
  // Filled before the check for empty rows, so a search that found nothing still shows which
  // filter values set it apart.
  profile.partition = partition_of(filters, partition_keys);
  if (rows.empty()) return profile;
  const bool patent_mode = record_in_patent_mode(record, rows);
  profile.dimensions = dimension_summaries(rows, patent_mode);
  if (filters) profile.filter_result_alignment_warning = rows_misaligned_with_filters(rows, *filters, patent_mode);
  return profile;
}

// Gives the same answer as the profile's warning, with the same conditions on rows and filters,
// but without working out the dimensions.
bool search_filter_result_alignment_warning(const Json& record, std::span<const Json> rows) {
  const Json* filters = record_search_filters(record);
  if (rows.empty() || !filters) return false;
  return rows_misaligned_with_filters(rows, *filters, record_in_patent_mode(record, rows));
}

}  // namespace ostrel::context_packs
