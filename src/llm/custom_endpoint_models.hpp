#pragma once
// The model list of a custom OpenAI-compatible endpoint, for the settings
// screen: one GET of "<base URL>/models" with the custom-endpoint headers.
// Nothing is stored or logged; the key travels only in the request headers.
// What the chat turns learned of the endpoint's context windows is forgotten
// (llm/model_context_length.hpp): the next turn asks the endpoint again.
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::llm {

struct LlmModelEntry {
  std::string id;                       // as the endpoint gives it
  std::optional<std::string> owned_by;

  static constexpr infra::RecordForm form{.name = "LlmModelEntry"};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.nullable("owned_by", r.owned_by);
  }
};

infra::OrderedJson llm_model_entry_to_json(const LlmModelEntry& entry);

// The endpoint's models in its own order (elements without a string "id" are
// skipped). Errors: the text of `runtime::check_custom_llm_base_url` for a base
// URL without an http or https scheme and a host (nothing is asked then), "Failed to fetch models: <transport error>" (a time-out of
// the request included), "Endpoint returned status <code>", "Failed to parse
// response: <parser error>", "Response missing 'data' array". The request is
// bounded by a total time limit (60 s, scaled in tests).
std::expected<std::vector<LlmModelEntry>, std::string> fetch_custom_llm_models(std::string_view base_url,
                                                                                std::string_view api_key,
                                                                                const std::stop_token& stop = {});

}  // namespace ostrel::llm
