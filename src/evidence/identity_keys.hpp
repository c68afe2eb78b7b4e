#pragma once
// Identity keys decide that two cards, units or bundle rows name the same
// source: "url:" + the URL key, "pn:" + the normalised patent number,
// "patent:" / "paper:" + the trimmed id in lower case. Every function is
// total: unusable input gives an empty text or no key. Trimming removes
// Unicode white space; case changes touch ASCII letters only.
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/regex.hpp"

namespace ostrel::evidence {

// SHA-256 of the UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string stable_sha256_hex(std::string_view text);

// The trimmed address; on the product's own patent pages (the region's
// `patent_web_host`) a "#/fullText'figures" fragment becomes "#/fullText",
// keeping what follows it (one "/" before a "?" dropped).
std::string normalize_ostrel_patent_url(std::string_view url);

// The address after normalize_ostrel_patent_url, trimmed, without trailing
// "/", all lower case. Scheme, query and fragment stay part of the key.
std::string normalize_url_key(std::string_view url);
std::optional<std::string> normalize_url_identity_key(std::string_view url);

// Trimmed, without blanks, "-" and "_", upper case; none when that leaves six
// bytes or fewer or anything but ASCII letters and digits.
std::optional<std::string> normalize_patent_number(std::string_view number);
std::optional<std::string> normalize_patent_number_identity_key(std::string_view number);
std::optional<std::string> normalize_patent_identity_key(std::string_view patent_id);
std::optional<std::string> normalize_paper_identity_key(std::string_view paper_id);

// Group 1: the patent id carried in the query or fragment of the product's
// patent addresses.
const infra::Regex& OSTREL_PATENT_ID_QUERY_RE();

}  // namespace ostrel::evidence
