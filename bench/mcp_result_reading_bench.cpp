// Reading MCP results of 5 MB.
//   UnreadableText: the primary payload of a result whose one text item none
//     of the three readers takes: JSON-shaped rows with a single-quoted tail
//     object holding Infinity, so the strict parse fails near the end, JSON5
//     reads to the end and refuses Infinity, and the Python-literal
//     conversion rewrites the quotes and its strict parse fails at the end
//     again. Goal: at most 3.5x StrictParseOfTheText, one strict parse of the
//     same text.
//   ReadableText: the common case, a large, shallow text (1 MB of JSON rows)
//     read by the bounded reader. Goal: no slower than before the reader was
//     bounded, and within 1.2x UnboundedParseOfTheReadableText, the library's
//     own parse of the same text without a bound.
//   PreviewOfTenThousandRows: the semantic preview of a structured payload
//     with 10,000 rows under "results" (about 5 MB as JSON). Goal: under 2 ms;
//     DumpOfTheRows, one compact dump of the same payload, beside it.
//
// Figures (15 cores shared with other builds, RelWithDebInfo, medians of 5
// repetitions): at load 7-8, UnreadableText 277 to 322 ms against
// StrictParseOfTheText 110 to 141 ms (2.3x to 2.5x), Json5OfTheText 87 ms and
// PythonLiteralOfTheText (the conversion and its strict parse) 112 to 123 ms;
// at load 15-19, 561 ms against 216 ms (2.6x). Most of the time is the two
// strict parses building and freeing their partial documents; the Python
// conversion itself is a copy. PreviewOfTenThousandRows 0.026 to 0.032 ms
// against DumpOfTheRows 23 to 47 ms: the preview copies 8 rows of one
// container, never the rest.
// ReadableText, pinned to one core at load 3-7, medians of 7: before the bound
// 9.37 to 9.62 ms, with it 9.41 to 9.54 ms, against the unbounded parse's
// 8.4 to 8.8 ms (1.1x).
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "infra/text/json.hpp"
#include "infra/text/json5.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "mcp/mcp_planning/mcp_semantic_preview.hpp"

namespace {

using namespace ostrel;
using infra::Json;

constexpr std::size_t kTextBytes = 5 * 1024 * 1024;

const std::string& unreadable_text() {
  static const std::string text = [] {
    std::string rows = "[";
    for (int i = 0; rows.size() < kTextBytes; ++i)
      rows += fmt::format(R"({{"id": {}, "name": "compound {}", "score": {}.5, "tags": ["a", "b"], "active": true}}, )", i,
                          i, i % 100);
    rows += "{'tail': Infinity}]";
    return rows;
  }();
  return text;
}

// The common case: a large, shallow result whose one text item is JSON rows,
// 1 MB of them (about 11 MB as a value, within what one result's values may take).
constexpr std::size_t kReadableTextBytes = 1024 * 1024;

const std::string& readable_text() {
  static const std::string text = [] {
    std::string rows = "[";
    for (int i = 0; rows.size() < kReadableTextBytes; ++i)
      rows += fmt::format(R"({}{{"id": {}, "name": "compound {}", "score": {}.5, "tags": ["a", "b"], "active": true}})",
                          i ? ", " : "", i, i, i % 100);
    return rows + "]";
  }();
  return text;
}

const Json& readable_result() {
  static const Json result{{"content", Json::array({Json{{"type", "text"}, {"text", readable_text()}}})}};
  return result;
}

const Json& unreadable_result() {
  static const Json result{{"content", Json::array({Json{{"type", "text"}, {"text", unreadable_text()}}})}};
  return result;
}

const Json& ten_thousand_rows() {
  static const Json payload = [] {
    Json rows = Json::array();
    for (int i = 0; i < 10'000; ++i)
      rows.push_back(Json{{"id", i},
                          {"title", fmt::format("Row {} of a large listing with a descriptive title", i)},
                          {"abstract", std::string(400, 'a' + static_cast<char>(i % 26))},
                          {"metrics", Json{{"score", i * 0.5}, {"rank", i}}},
                          {"tags", Json::array({"x", "y", "z"})}});
    return Json{{"status", "ok"}, {"total", 10'000}, {"has_more", false}, {"results", std::move(rows)}};
  }();
  return payload;
}

void UnreadableText(benchmark::State& state) {
  const Json& result = unreadable_result();
  for (auto _ : state) {
    auto extraction = mcp::extract_mcp_primary_payload_details(result);
    if (extraction.kind != mcp::McpPrimaryPayloadKind::text) state.SkipWithError("the text parsed");
    benchmark::DoNotOptimize(extraction);
  }
}
BENCHMARK(UnreadableText)->Unit(benchmark::kMillisecond);

void ReadableText(benchmark::State& state) {
  const Json& result = readable_result();
  for (auto _ : state) {
    auto extraction = mcp::extract_mcp_primary_payload_details(result);
    if (extraction.kind != mcp::McpPrimaryPayloadKind::structured) state.SkipWithError("the text did not parse");
    benchmark::DoNotOptimize(extraction);
  }
}
BENCHMARK(ReadableText)->Unit(benchmark::kMillisecond);

// The floor of ReadableText: the library's own parse of the same text, without a bound.
void UnboundedParseOfTheReadableText(benchmark::State& state) {
  const std::string& text = readable_text();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text, nullptr, false));
}
BENCHMARK(UnboundedParseOfTheReadableText)->Unit(benchmark::kMillisecond);

void StrictParseOfTheText(benchmark::State& state) {
  const std::string& text = unreadable_text();
  for (auto _ : state) {
    auto parsed = infra::json_parse(text);
    if (parsed) state.SkipWithError("the text parsed");
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(StrictParseOfTheText)->Unit(benchmark::kMillisecond);

// The split of UnreadableText: each lenient reader alone on the same text.
void Json5OfTheText(benchmark::State& state) {
  const std::string& text = unreadable_text();
  for (auto _ : state) benchmark::DoNotOptimize(infra::json5_parse_within(text));
}
BENCHMARK(Json5OfTheText)->Unit(benchmark::kMillisecond);

void PythonLiteralOfTheText(benchmark::State& state) {
  const std::string& text = unreadable_text();
  for (auto _ : state) benchmark::DoNotOptimize(mcp::parse_pythonish_container_text(text));
}
BENCHMARK(PythonLiteralOfTheText)->Unit(benchmark::kMillisecond);

void PreviewOfTenThousandRows(benchmark::State& state) {
  const Json& payload = ten_thousand_rows();
  for (auto _ : state) benchmark::DoNotOptimize(mcp::build_mcp_semantic_preview(payload));
}
BENCHMARK(PreviewOfTenThousandRows)->Unit(benchmark::kMillisecond);

void DumpOfTheRows(benchmark::State& state) {
  const Json& payload = ten_thousand_rows();
  for (auto _ : state) benchmark::DoNotOptimize(infra::json_dump(payload));
}
BENCHMARK(DumpOfTheRows)->Unit(benchmark::kMillisecond);

}  // namespace
