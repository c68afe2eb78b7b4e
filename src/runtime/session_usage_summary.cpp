#include "runtime/session_usage_summary.hpp"

#include <limits>

#include "runtime/json_record.hpp"

namespace ostrel::runtime {

using infra::OrderedJson;

OrderedJson session_usage_summary_to_json(const SessionUsageSummary& summary) {
  OrderedJson tokens = OrderedJson::object();
  tokens["observed"] = summary.provider_tokens.observed;
  tokens["input"] = summary.provider_tokens.input;
  tokens["output"] = summary.provider_tokens.output;
  tokens["cache_read_input"] = summary.provider_tokens.cache_read_input;
  tokens["cache_creation_input"] = summary.provider_tokens.cache_creation_input;
  OrderedJson out = OrderedJson::object();
  out["schema_version"] = summary.schema_version;
  out["provider_tokens"] = std::move(tokens);
  out["updated_at_ms"] = summary.updated_at_ms;
  if (summary.source_events) {
    OrderedJson events = OrderedJson::object();
    events["bytes"] = summary.source_events->bytes;
    events["modified_ms"] = summary.source_events->modified_ms;
    out["source_events"] = std::move(events);
  }
  return out;
}

namespace {

template <typename T>
std::expected<void, std::string> read_u64_into(const OrderedJson& object, std::string_view key, T& target) {
  auto value = optional_u64(object, key);
  if (!value) return std::unexpected(value.error());
  if (*value) {
    if (**value > std::numeric_limits<T>::max()) return std::unexpected(invalid_type_error(key, "a smaller integer"));
    target = static_cast<T>(**value);
  }
  return {};
}

std::expected<void, std::string> read_object(const OrderedJson& object, std::string_view key,
                                             const OrderedJson*& target) {
  target = nullptr;
  auto it = object.find(std::string(key));
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_object()) return std::unexpected(invalid_type_error(key, "an object"));
  target = &*it;
  return {};
}

}  // namespace

std::expected<SessionUsageSummary, std::string> session_usage_summary_from_json(const OrderedJson& value) {
  if (!value.is_object()) return std::unexpected(std::string("expected a JSON object"));
  SessionUsageSummary summary;
  std::expected<void, std::string> ok;
  if (!(ok = read_u64_into(value, "schema_version", summary.schema_version))) return std::unexpected(ok.error());
  if (!(ok = read_u64_into(value, "updated_at_ms", summary.updated_at_ms))) return std::unexpected(ok.error());

  const OrderedJson* tokens = nullptr;
  if (!(ok = read_object(value, "provider_tokens", tokens))) return std::unexpected(ok.error());
  if (tokens != nullptr) {
    auto observed = optional_bool(*tokens, "observed");
    if (!observed) return std::unexpected(observed.error());
    summary.provider_tokens.observed = observed->value_or(false);
    auto& t = summary.provider_tokens;
    for (auto [key, target] : {std::pair<std::string_view, std::uint64_t*>{"input", &t.input},
                               {"output", &t.output},
                               {"cache_read_input", &t.cache_read_input},
                               {"cache_creation_input", &t.cache_creation_input}}) {
      if (!(ok = read_u64_into(*tokens, key, *target))) return std::unexpected(ok.error());
    }
  }

  const OrderedJson* events = nullptr;
  if (!(ok = read_object(value, "source_events", events))) return std::unexpected(ok.error());
  if (events != nullptr) {
    UsageEventsFingerprint fingerprint;
    if (!(ok = read_u64_into(*events, "bytes", fingerprint.bytes))) return std::unexpected(ok.error());
    if (!(ok = read_u64_into(*events, "modified_ms", fingerprint.modified_ms))) return std::unexpected(ok.error());
    summary.source_events = fingerprint;
  }
  return summary;
}

std::optional<SessionUsageSummary> usage_worth_keeping(const SessionUsageSummary& summary) {
  if (summary.provider_tokens.input == 0 && summary.provider_tokens.output == 0) return std::nullopt;
  return summary;
}

}  // namespace ostrel::runtime
