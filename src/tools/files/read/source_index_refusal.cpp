/*
 * Refuses a path by its text alone, without touching the file system, and returns an error code
 * followed by JSON details.
 */
#include "tools/files/read/source_index_refusal.hpp"

#include <algorithm>

#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {

std::optional<std::string> maybe_reject_source_index_internal_read(const std::filesystem::path& path) {
  const std::string text = infra::utf8_sanitize(path.native());
  std::string compared = infra::ascii_lowercase(text);
  std::replace(compared.begin(), compared.end(), '\\', '/');
  // The slashes on both sides demand a whole folder name: "/a/Source_Index/b" matches after
  // lowercasing, "/a/my_source_index/b" does not. The details still show the path in its own case.
  if (compared.find("/source_index/") == std::string::npos) return std::nullopt;
  infra::OrderedJson details;
  details["field"] = "path_ref";
  details["reason"] = "source_index is an internal runtime index and is not readable via files tool.";
  details["requested_path"] = text;
  details["suggestion"] = "Use structured tool outputs directly, or read persisted search/fetch bundles under downloads/quillop.";
  return "SOURCE_INDEX_INTERNAL_ONLY: " + infra::json_dump(details);
}

}  // namespace ostrel::tools
