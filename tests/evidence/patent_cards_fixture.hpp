#pragma once
// Source cards for the patent repair tests: a patent record of a search or
// fetch with its marker id, and a web row.
#include <string>
#include <utility>

#include "evidence/evidence_card.hpp"

namespace ostrel::evidence::test {

inline EvidenceCard patent_source_card(std::string id, std::string number, std::string kind, std::string url = "",
                                       std::string locator = "") {
  return EvidenceCard{.id = std::move(id),
                      .source_type = "patent",
                      .source_id = "pn:" + number,
                      .url_or_path = std::move(url),
                      .locator = std::move(locator),
                      .patent_number = std::move(number),
                      .evidence_kind = std::move(kind)};
}

inline EvidenceCard web_source_card(std::string id, std::string url = "https://news.example.org/a") {
  return EvidenceCard{.id = std::move(id), .source_type = "web", .url_or_path = std::move(url), .locator = "result"};
}

}  // namespace ostrel::evidence::test
