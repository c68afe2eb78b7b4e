// Which MCP results report an error, and what an MCP result's primary payload is: structured content, a text that
// strict JSON, JSON5 or the Python-literal reader takes, or the joined text.
#include "mcp/mcp_planning/mcp_result_payload.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ostrel::infra::Json;
using namespace ostrel::mcp;

// The payload is sent as its JSON text, so the code under test has to parse it before it can see a
// status or an error.
Json text_result(const Json& payload) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", payload.dump()}}})}};
}

TEST(McpResultError, TheResultOrItsPrimaryPayloadReportsIt) {
  struct Case {
    const char* label;
    Json result;
    bool error;
  };
  // Error texts are trimmed before the blank check, but a status is compared as it stands apart
  // from letter case: "FAILED" and "Error" report an error, " failed" does not. The status counts
  // only inside the primary payload, not at the top level. An error that is an object is not
  // enough, and neither is a plain text that merely says "error". Either source suffices, so
  // isError wins over a healthy payload.
  const std::vector<Case> cases{
      {"isError", Json{{"isError", true}, {"content", Json::array()}}, true},
      {"error text", Json{{"error", "quota exceeded"}}, true},
      {"blank error text", Json{{"error", "  "}}, false},
      {"error object", Json{{"error", Json{{"code", 1}}}}, false},
      {"payload status", text_result(Json{{"status", "FAILED"}}), true},
      {"payload error", Json{{"structuredContent", Json{{"error", "no rows"}}}}, true},
      {"payload isError", Json{{"structuredContent", Json{{"isError", true}}}}, true},
      {"payload fine", text_result(Json{{"status", "ok"}, {"rows", Json::array()}}), false},
      {"payload status with spaces", text_result(Json{{"status", " failed"}}), false},
      {"payload status error", Json{{"structuredContent", Json{{"status", "Error"}}}}, true},
      {"top-level status alone", Json{{"status", "failed"}, {"content", Json::array()}}, false},
      {"isError beside a healthy payload", Json{{"isError", true}, {"structuredContent", Json{{"status", "ok"}}}}, true},
      {"payload error of spaces", Json{{"structuredContent", Json{{"error", "   "}}}}, false},
      {"Python-literal payload", Json{{"content", Json::array({Json{{"text", "{'status': 'FAILED'}"}}})}}, true},
      {"plain text", Json{{"content", Json::array({Json{{"type", "text"}, {"text", "error"}}})}}, false},
      {"not an object", Json::array(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp_result_has_error(c.result), c.error) << c.label;
}

Json texts(std::initializer_list<const char*> items) {
  Json content = Json::array();
  for (const char* text : items) content.push_back(Json{{"type", "text"}, {"text", text}});
  return Json{{"content", content}};
}

// One expected extraction. An absent payload differs from a JSON null, and chars counts the
// characters of the text the payload came from, 0 when it came from structured content.
struct PayloadCase {
  const char* what;
  Json result;
  McpPrimaryPayloadKind kind;
  std::optional<Json> payload;
  std::uint64_t chars;
  std::optional<std::string> failure;
};

// The view test below reuses these results, so a row added here is checked through both entry
// points.
std::vector<PayloadCase> payload_cases() {
  using Kind = McpPrimaryPayloadKind;
  // A null structuredContent counts as missing, while false is a real payload. Texts are trimmed
  // and counted one by one, so "hello" and "world" give 10 although they are joined by a newline.
  // Once a text reads as JSON, it alone is the payload and the source: "plain" before an
  // 11-character object leaves a count of 11. When none reads, the first failure label stays, so a
  // broken array keeps container_parse_failed despite the plain word after it. The resource link
  // row counts 8 characters of text and 37 of rendered link, 45 together.
  return {
      {"null structured content, then a text object",
       Json{{"structuredContent", nullptr}, {"content", Json::array({Json{{"text", " {\"a\": 1} "}}})}}, Kind::structured,
       Json{{"a", 1}}, 8, std::nullopt},
      {"structured false", Json{{"structuredContent", false}}, Kind::structured, Json(false), 0, std::nullopt},
      {"two plain words", texts({"hello", "world"}), Kind::text, Json("hello\nworld"), 10,
       std::string("non_container_text")},
      {"a broken array, then a word: the first label wins", texts({"[1, 2", "plain"}), Kind::text, Json("[1, 2\nplain"),
       10, std::string("container_parse_failed")},
      {"a word, then an object: the object wins", texts({"plain", "{\"k\": true}"}), Kind::structured,
       Json{{"k", true}}, 11, std::nullopt},
      {"a bare number", texts({"42"}), Kind::structured, Json(42), 2, std::nullopt},
      {"a printed Python dictionary", texts({"{'name': 'aspirin', 'active': True, 'note': None, 'ids': [1, 2]}"}),
       Kind::structured, Json::parse(R"({"name": "aspirin", "active": true, "note": null, "ids": [1, 2]})"), 64,
       std::nullopt},
      {"a JSON5 object", texts({"{hits: 3, next: 'p2', /* more */ tags: ['a',],}"}), Kind::structured,
       Json::parse(R"({"hits": 3, "next": "p2", "tags": ["a"]})"), 47, std::nullopt},
      {"JSON5 with Infinity falls to the next reader and fails", texts({"{score: Infinity}"}), Kind::text,
       Json("{score: Infinity}"), 17, std::string("container_parse_failed")},
      {"a quoted text holding an escaped object that breaks off", texts({"\"{\\\"a"}), Kind::text, Json("\"{\\\"a"), 5,
       std::string("embedded_container_parse_failed")},
      {"a quoted text without either sequence", texts({"\"just quoted"}), Kind::text, Json("\"just quoted"), 12,
       std::string("non_container_text")},
      {"only blank texts", texts({" ", "\n\t"}), Kind::none, std::nullopt, 0, std::nullopt},
      {"no content and no structured content", Json{{"rows", Json::array()}}, Kind::none, std::nullopt, 0, std::nullopt},
      {"not an object", Json::array({1}), Kind::none, std::nullopt, 0, std::nullopt},
      {"an item of another type carrying text counts as text", Json{{"content", Json::array({Json{{"type", "note"}, {"text", "[3]"}}})}},
       Kind::structured, Json::array({3}), 3, std::nullopt},
      {"a text of characters beyond ASCII counts characters", texts({"日本語", "テキスト"}), Kind::text,
       Json("日本語\nテキスト"), 7, std::string("non_container_text")},
      {"a structured member holding an array's text becomes the array",
       Json{{"structuredContent", Json{{"rows", "[1, 2]"}, {"raw", " {no "}}}}, Kind::structured,
       Json{{"rows", Json::array({1, 2})}, {"raw", " {no "}}, 0, std::nullopt},
      // Beside a resource link nothing is parsed: both parts reach the payload.
      {"a JSON text beside a resource link",
       Json{{"content", Json::array({Json{{"type", "text"}, {"text", "{'a': 1}"}},
                                     Json{{"type", "resource_link"}, {"uri", "file:///r.csv"}, {"name", "r.csv"}}})}},
       Kind::text, Json("{'a': 1}\n[resource link] r.csv <file:///r.csv>"), 45, std::string("mixed_content")},
  };
}

TEST(McpPrimaryPayload, KindSourceCharactersAndLabelFollowTheReadersInOrder) {
  for (const auto& c : payload_cases()) {
    const auto got = extract_mcp_primary_payload_details(c.result);
    EXPECT_EQ(got.kind, c.kind) << c.what;
    // Comparing optionals keeps a missing payload apart from one that is present and null.
    EXPECT_EQ(got.payload, c.payload) << c.what;
    EXPECT_EQ(got.source_chars, c.chars) << c.what;
    EXPECT_EQ(got.parse_failure, c.failure) << c.what;
  }
}

// The view gives what the full extraction gives: structured content with no
// JSON text inside and a lone text that stays text, read in place; the
// payload of a result read before on the thread, shared; anything else, read
// afresh.
TEST(McpPrimaryPayloadView, GivesTheExtractedPayload) {
  // The payload table is extended with structured values that hold JSON text at different depths,
  // because those decide whether the view can point into the result or has to build a new value.
  std::vector<Json> results;
  for (const auto& c : payload_cases()) results.push_back(c.result);
  const Json rows = Json::array({Json{{"title", "a"}, {"tags", Json::array({"x", "{y"})}}, Json{{"n", 2}}});
  for (const Json& structured : {
           Json{{"rows", rows}},                                               // plain values, a "{" inside a string
           Json{{"rows", "[1, 2]"}},                                           // JSON text one level down
           Json{{"a", Json{{"b", Json{{"c", "[3]"}}}}}},                       // three levels down
           Json{{"a", Json{{"b", Json{{"c", Json{{"d", "[4]"}}}}}}}},          // past the depth read
           Json{{"quoted", R"("{\"inner\": 1}")"}},                      // a quoted escaped object
           Json{{"broken", " {not json"}},                                     // a container text that does not read
           Json("[5]"), Json(7), Json::array({"[6]"})})
    results.push_back(Json{{"structuredContent", structured}, {"content", Json::array()}});
  // The view is compared with the extraction, not with written values, so this loop proves
  // agreement only; the fixed expectations are in the table test above.
  for (const Json& result : results) {
    const auto full = extract_mcp_primary_payload_details(result);
    const auto view = view_mcp_primary_payload(result);
    EXPECT_EQ(view.kind(), full.kind) << result.dump();
    // The view hands out a pointer that is null when there is no payload, so it is turned into an
    // optional before the comparison.
    EXPECT_EQ(view.get() ? std::optional<Json>(*view.get()) : std::nullopt, full.payload) << result.dump();
    EXPECT_EQ(view.parse_failure(), full.parse_failure) << result.dump();
    EXPECT_EQ(view.source_chars(), full.source_chars) << result.dump();
  }

  // The checks from here on compare addresses, because equal values would not show whether a
  // payload was copied. A view read in place points into its result, so the result has to outlive
  // it.
  const Json plain{{"structuredContent", Json{{"rows", rows}}}};
  EXPECT_EQ(view_mcp_primary_payload(plain).get(), &plain["structuredContent"]) << "read in place";
  // A lone text as it was sent, in place; its trimmed characters counted.
  const Json lone = texts({" two words\n"});
  // The payload is the string node itself, with its leading space and newline, while source_chars
  // counts the trimmed "two words", which is 9.
  const auto lone_view = view_mcp_primary_payload(lone);
  EXPECT_EQ(lone_view.get(), &lone["content"][0]["text"]);
  EXPECT_EQ(lone_view.shared().get(), lone_view.get()) << "shared without a copy";
  EXPECT_EQ(lone_view.source_chars(), 9u);
  EXPECT_EQ(lone_view.parse_failure(), "non_container_text");
  // Equal content in a second object: reusing the earlier view's address would leave this one
  // pointing into the other result.
  const Json same_text = texts({" two words\n"});
  EXPECT_EQ(view_mcp_primary_payload(same_text).get(), &same_text["content"][0]["text"])
      << "a result read before on the thread, seen again elsewhere, is read in its own place";

  const Json first = texts({"{\"n\": 1}"});
  // Only the content is the same here; the extra warnings member must not keep the parsed payload
  // from being shared.
  const Json same_content = Json{{"content", first["content"]}, {"warnings", Json::array({"later"})}};
  // Same shape and length as the first text, so only the digit tells the two apart; a lookup that
  // went by size would return the wrong payload.
  const Json other = texts({"{\"n\": 2}"});
  // The view is held in a variable so that its payload stays alive, and an equal address later
  // cannot be a freed block used again.
  const auto shared = view_mcp_primary_payload(first);
  EXPECT_EQ(view_mcp_primary_payload(same_content).get(), shared.get()) << "the same content is read once";
  EXPECT_EQ(*view_mcp_primary_payload(other).get(), (Json{{"n", 2}}));
  EXPECT_EQ(*shared.get(), (Json{{"n", 1}})) << "a view keeps its payload when another content is read";
  EXPECT_EQ(*view_mcp_primary_payload(first).get(), (Json{{"n", 1}}));
}

TEST(PythonishContainer, PythonLiteralsConvertToJson) {
  struct Case {
    std::string text;
    Json value;
  };
  const std::vector<Case> cases = {
      {" {'a': True, 'b': False, 'c': None} ", Json{{"a", true}, {"b", false}, {"c", nullptr}}},
      {"[True,None,False]", Json::array({true, nullptr, false})},
      {R"(['it\'s', "say \"hi\"", 'has "quotes"', "it's"])", Json::array({"it's", "say \"hi\"", "has \"quotes\"", "it's"})},
      {R"(['\a\v\b\f\n\r\t\\\/'])", Json::array({"\a\v\b\f\n\r\t\\/"})},
      {R"(['\x41\xe9', '\u00e9\ud83d\ude00'])", Json::array({"A\u00e9", "\u00e9\U0001F600"})},
      {R"(['\U0001F600\U00000041', '\U00000009\U0000000A\U00000022\U0000005C', '\U00000001\U0000007F\U0000009F'])",
       Json::array({"\U0001F600A", "\t\n\"\\", "\x01\x7F\u009F"})},
      {"{'True': 'None', 'x': 'False'}", Json{{"True", "None"}, {"x", "False"}}},
      {"[1, 2.5, -3]", Json::array({1, 2.5, -3})},
  };
  for (const auto& c : cases) {
    auto parsed = parse_pythonish_container_text(c.text);
    // The value is dereferenced on the next line, so an unread text has to end the test here.
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
}

TEST(PythonishContainer, WhatIsNotAConvertibleContainerIsAbsent) {
  // A single backslash in these literals is resolved by C++, so "\n" puts a real line break inside
  // the quoted string, while a doubled one leaves an escape for the reader to judge. The rejected
  // escapes have too few digits, digits that are not hexadecimal, a lone surrogate (D800) or a
  // value past the last code point, 10FFFF. An octal-style \0 is not taken either.
  for (const std::string text : {
           "(1, 2)", "plain", "", "   ", "'a'",          // not a container
           "[TrueValue]", "[isNone]", "[None_]",          // the words only at their edges
           "['line\nbreak']", "[\"cr\rhere\"]",          // raw line breaks in strings
           "['unterminated]", "[\"open", "['pending\\",   // unterminated strings and escapes
           "['\\0']", "['\\x4']", "['\\xZZ']", "['\\u12']", "['\\U0000D800']", "['\\U00110000']",
           "['\\U1234']", "[1, 2",                          // escapes and a broken container
       })
    EXPECT_FALSE(parse_pythonish_container_text(text)) << text;
}

TEST(EmbeddedJsonish, StringsHoldingContainersUnwrapDownToTheDepth) {
  // The member "double" is wrapped twice: its text reads as a JSON string whose own text is an
  // object, so it takes two readings to reach {"inner": 1}.
  const Json value = Json::parse(R"({
    "rows": " [1, {\"b\": \"{}\"}] ",
    "python": "{'ok': True}",
    "double": "\"{\\\"inner\\\": 1}\"",
    "broken": "  {not json ",
    "plain": "  text  ",
    "list": ["[2]", {"deep": "[3]"}]
  })");
  // Each container entered and each text read uses one level. From depth 4, the members are at 3,
  // the array read from "rows" at 2 and its items at 1, so the "{}" under "b" is met at 0 and
  // stays text. The "[3]" under "deep" is met at 1 and is still read.
  EXPECT_EQ(normalize_embedded_jsonish_value(value, 4), Json::parse(R"({
    "rows": [1, {"b": "{}"}],
    "python": {"ok": true},
    "double": {"inner": 1},
    "broken": "  {not json ",
    "plain": "  text  ",
    "list": [[2], {"deep": [3]}]
  })"));
  EXPECT_EQ(normalize_embedded_jsonish_value(value, 0), value) << "depth 0 leaves everything";
  // Depth 2: the members' own texts are read, not what the values read hold.
  const Json shallow = normalize_embedded_jsonish_value(value, 2);
  // With depth 2 the members are met at 1, enough for one reading each. That opens "python", takes
  // one layer off "double", and leaves the items of "list" at 0, untouched.
  EXPECT_EQ(shallow["python"], (Json{{"ok", true}}));
  EXPECT_EQ(shallow["double"], "{\"inner\": 1}");
  EXPECT_EQ(shallow["list"], value["list"]);
  EXPECT_EQ(normalize_embedded_jsonish_value(Json("[1]"), 1), Json::array({1})) << "a top-level string is read too";
}

// A server's texts read as JSON take their values within one bound for the
// whole result: a text whose value would pass it stays text.
TEST(EmbeddedJsonish, TextsAreReadOnlyWithinTheBoundOfTheWholeResult) {
  // Each further number adds two bytes of text but a whole JSON value once read, so the limit has
  // to apply to the value's size and not to the text's length.
  std::string numbers = "[0";
  for (int i = 0; i < 1'000'000; ++i) numbers += ",0";
  numbers += "]";
  const auto extracted = extract_mcp_primary_payload_details(
      Json{{"content", Json::array({Json{{"type", "text"}, {"text", numbers}}})}});
  EXPECT_EQ(extracted.kind, McpPrimaryPayloadKind::text);
  // The fallback must be the complete text, not a part that had been read before the bound was
  // met.
  EXPECT_EQ(extracted.payload, Json(numbers));

  // Each 100,000 numbers takes about 3 MiB once read: five fit, the rest stay text.
  std::string part = "[0";
  for (int i = 0; i < 100'000; ++i) part += ",0";
  part += "]";
  Json structured = Json::array();
  // Each copy would fit by itself, so only an allowance shared across the whole array can leave
  // some of them unread.
  for (int i = 0; i < 20; ++i) structured.push_back(part);
  const Json read = normalize_embedded_jsonish_value(structured, 4);
  const auto parsed = std::ranges::count_if(read, [](const Json& item) { return item.is_array(); });
  // The range is loose on purpose: at least one text must be read and well under the twenty,
  // without tying the test to the exact size of a value.
  EXPECT_GE(parsed, 1);
  EXPECT_LT(parsed, 10);
  // A text that no longer fits must stay exactly as it was sent, neither cut nor half converted.
  for (const Json& item : read) {
    if (!item.is_array()) {
      EXPECT_EQ(item, part);
    }
  }

  // A JSON5 text is charged what its value takes, not a worst case for its
  // length: long single-quoted strings leave room for the texts after them.
  const std::string letters(200'000, 'x');
  const std::string single_quoted = "['" + letters + "']";
  // The short "[1]" at the end is the probe: it would stay text if the two long strings before it
  // had used up the allowance.
  EXPECT_EQ(normalize_embedded_jsonish_value(Json::array({single_quoted, single_quoted, "[1]"}), 4),
            Json::array({Json::array({letters}), Json::array({letters}), Json::array({1})}));
}

// A text held past a bound of the reader (nested too deep, a value too large)
// stays text, and the extraction and the view say so; what reads, or is no
// JSON at all, gives no warning.
TEST(McpPrimaryPayload, ATextPastTheReadersBoundsIsKeptAsTextAndSaidSo) {
  // The sizes in the expected warnings follow from these texts. Here 200,000 opening and 200,000
  // closing brackets make 400,000 bytes, or 390.6 KiB.
  const std::string deep_arrays = std::string(200'000, '[') + std::string(200'000, ']');
  // Each level costs five bytes to open and one to close; 20,000 of them around "{}" make 120,002
  // bytes, or 117.2 KiB.
  std::string deep_objects;
  for (int i = 0; i < 20'000; ++i) deep_objects += R"({"a":)";
  deep_objects += "{}" + std::string(20'000, '}');
  std::string numbers = "[0";
  for (int i = 0; i < 1'000'000; ++i) numbers += ",0";
  numbers += "]";
  const std::string kept = "; it is kept as text.";
  const auto one_text = [](const std::string& text) {
    return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
  };
  struct Case {
    std::string what;
    Json result;
    McpPrimaryPayloadKind kind;
    std::optional<std::string> warning;
  };
  // A lone text is named with its size, while a text found inside other content gets a general
  // sentence without one. In those inner cases the kind stays structured, because only the one
  // string is kept and the value around it is read. Exactly 448 levels still read without a
  // warning. The text "[not json" breaks no bound and is simply not JSON, so it gives none either.
  const std::vector<Case> cases = {
      {"arrays 200,000 deep", one_text(deep_arrays), McpPrimaryPayloadKind::text,
       "The result's text (390.6 KiB) was not read as JSON: it is nested deeper than 448 levels" + kept},
      {"objects 20,000 deep", one_text(deep_objects), McpPrimaryPayloadKind::text,
       "The result's text (117.2 KiB) was not read as JSON: it is nested deeper than 448 levels" + kept},
      {"a million numbers", one_text(numbers), McpPrimaryPayloadKind::text,
       "The result's text (1.9 MiB) was not read as JSON: its value would take more than the 16 MiB the core "
       "holds of one" + kept},
      {"a string of the structured content", Json{{"structuredContent", Json{{"rows", deep_arrays}}}},
       McpPrimaryPayloadKind::structured,
       "A text in the result that holds JSON was not read as JSON: it is nested deeper than 448 levels" + kept},
      {"a string of a text read as JSON", one_text(Json{{"rows", deep_arrays}}.dump()), McpPrimaryPayloadKind::structured,
       "A text in the result that holds JSON was not read as JSON: it is nested deeper than 448 levels" + kept},
      {"nesting at the limit", one_text(std::string(448, '[') + std::string(448, ']')),
       McpPrimaryPayloadKind::structured, std::nullopt},
      {"no JSON", one_text("[not json"), McpPrimaryPayloadKind::text, std::nullopt},
  };
  for (const Case& c : cases) {
    // The trace names the case in each failure below, since several checks share one loop body.
    SCOPED_TRACE(c.what);
    const auto extracted = extract_mcp_primary_payload_details(c.result);
    EXPECT_EQ(extracted.kind, c.kind);
    EXPECT_EQ(extracted.kept_as_text, c.warning);
    const auto view = view_mcp_primary_payload(c.result);
    EXPECT_EQ(view.kept_as_text() ? std::optional<std::string>(*view.kept_as_text()) : std::nullopt, c.warning);
    // The text is compared only when a bound kept it as text; the inner cases have a structured
    // payload and no lone text to compare with.
    if (c.kind == McpPrimaryPayloadKind::text && c.warning) {
      // Taken by reference, because these texts run up to about 2 MB.
      const std::string& text = c.result["content"][0]["text"].get_ref<const std::string&>();
      EXPECT_EQ(extracted.payload, Json(text)) << "the text as the server sent it";
    }
  }
}

}  // namespace
