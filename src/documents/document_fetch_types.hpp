#pragma once
// One fetched document of a patent or paper fetch, as the fetch normaliser
// reads it from a row of the result and the fetch materialisation takes it.
#include <optional>
#include <string>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::documents {

struct DocumentFetchItem {
  std::string key;
  std::string url;
  std::string source;
  std::string markdown;  // unchanged, not trimmed
  std::vector<infra::Json> images;
  std::string message;
  std::optional<std::string> key_type;
  std::optional<std::string> patent_number;
  infra::Json value;  // the whole source element
  bool success = false;
  bool compress = false;
};

}  // namespace ostrel::documents
