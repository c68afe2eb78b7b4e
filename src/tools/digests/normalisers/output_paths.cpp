#include "tools/digests/normalisers/output_paths.hpp"

#include <algorithm>

#include "tools/digests/normalisers/json_readers.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Kept as written: later steps compare paths by their exact text.
void push_text(std::vector<std::string>& paths, const Json* value) {
  if (nonempty_text(value)) paths.push_back(value->get<std::string>());
}

// "result_files" of a search bundle: a list of paths, or an object of named
// paths (possibly one level of lists inside).
void push_texts_inside(std::vector<std::string>& paths, const Json* value) {
  if (value == nullptr) return;
  if (value->is_string()) return push_text(paths, value);
  if (value->is_array())
    for (const auto& element : *value) push_text(paths, &element);
  if (value->is_object())
    for (const auto& [key, element] : value->items()) {
      if (element.is_array())
        for (const auto& inner : element) push_text(paths, &inner);
      else
        push_text(paths, &element);
    }
}

}  // namespace

std::vector<std::string> extract_output_paths(std::string_view, const Json& result) {
  std::vector<std::string> paths;
  push_texts_inside(paths, json_member(result, "output_paths"));
  push_texts_inside(paths, json_member(result, "result_files"));
  if (const auto* rows = json_member(result, "results"); rows && rows->is_array())
    for (const auto& row : *rows)
      for (auto key : {"session_file_path", "file_path", "saved_to"}) push_text(paths, json_member(row, key));
  push_text(paths, json_member(result, "bundle_dir"));
  return paths;
}

}  // namespace ostrel::tools
