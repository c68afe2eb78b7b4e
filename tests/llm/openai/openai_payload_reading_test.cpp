// The quick reading of plain delta payloads against the full parse: where it
// reads a payload it must read it exactly as the full parse does, and every
// payload it is not sure of must be left to the full parse.
#include "llm/openai/openai_payload_reading.hpp"

#include <gtest/gtest.h>

#include "app/chat_events.hpp"
#include "llm/openai/openai_stream_parser.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// Feeds payload texts to the quick delta reader and to the full parse and demands the same outcome
// from both. One shared table of valid payloads serves two tests: one compares the readings
// payload by payload, the other runs the whole table through the stream handler as a single
// stream. Error objects and malformed texts have tests of their own, since there the quick reader
// must decline and the failure text matters. The table's order counts, because the stream test
// carries state from one row to the next.
struct PayloadCase {
  std::string payload;
  bool plain;  // read without the full parse
};

// Each row must be accepted by the full parser and must not be a server error, or the tests that
// walk the table stop there. Neighbouring rows can belong together: the content ending in `</thi`
// is finished by the next row's `nk>`, so a row put between them changes the streamed result.
const std::vector<PayloadCase>& valid_payloads() {
  static const std::vector<PayloadCase> cases = {
      // The shapes servers send most.
      {R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1797480000,"model":"m","choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null}]})",
       true},
      {"{\"id\":\"c\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"word0 是 テスト 😀 \"},\"finish_reason\":null}]}",
       true},
      {R"({"id":"c","system_fingerprint":null,"service_tier":"default","obfuscation":"Xy","created":-0,"usage":null,"choices":[{"index":0,"logprobs":null,"delta":{"role":"assistant","content":"hi","refusal":null,"tool_calls":null,"annotations_ok":true,"x":false}}]})",
       true},
      // Escapes, \u sequences (NUL, surrogate pair, either case), white space anywhere.
      {R"({"choices":[{"delta":{"content":"a\"b\\c\/d\b\f\n\r\te"}}]})", true},
      {R"({"choices":[{"delta":{"content":"\u00e9\u4E2D\u0000x\uD83D\uDE00"}}]})", true},
      {" \t\r\n{ \"choices\" : [ { \"delta\" : { \"content\" : \"x\" } , \"finish_reason\" : \" stop \" } ] } \n", true},
      // Nulls, blanks, refusals and reasoning fields.
      {R"({"choices":[{"delta":{"content":null}}]})", true},
      {R"({"choices":[{"delta":{"content":" \u3000\n","refusal":"no"}}]})", true},
      {R"({"choices":[{"delta":{"reasoning_content":"plan","content":"x"}}]})", true},
      {R"({"choices":[{"delta":{"reasoning_content":"  ","reasoning":"why"}}]})", true},
      {R"({"choices":[{"delta":{"reasoning":null,"content":"<think>a</thi"}}]})", true},
      {R"({"choices":[{"delta":{"content":"nk>b</think>c"},"finish_reason":"length"}]})", true},
      {R"({"choices":[{"delta":{},"finish_reason":"  "}]})", true},
      {R"({"choices":[{"delta":{"tool_calls":[]}}]})", true},
      {"{}", true},
      {R"({"choices":[]})", true},
      {R"({"choices":[{}]})", true},
      // Tool-call fragments of the plain shape.
      {R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"files","arguments":""}}]}}]})",
       true},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"op\""}}]}}]})", true},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{}},{"index":1,"id":"c2","function":{"name":"a\u00e9"}}]}}]})",
       true},
      // Left to the full parse: another choice than index 0, tool calls of
      // another shape, usage, messages, other shapes.
      {R"({"choices":[{"index":2,"delta":{"content":"third"}}]})", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":{"op":1}}}]}}]})", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":null,"function":{"arguments":"x"}}]}}]})", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":-1,"function":{"arguments":"x"}}]}}]})", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"index":1,"function":{"arguments":"x"}}]}}]})", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"x","arguments":"y"}}]}}]})", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"extra":1,"function":{"arguments":"x"}}]}}]})", false},
      {R"({"choices":[{"delta":{"tool_calls":[0]}}]})", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0}],"tool_calls":[]}}]})", false},
      {R"({"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":3,"prompt_tokens_details":{"cached_tokens":4}}})",
       false},
      {R"({"prompt_tokens":3,"choices":[{"delta":{"content":"x"}}]})", false},
      {R"({"usage":null,"usage":{"input_tokens":2}})", false},
      {R"({"choices":[{"message":{"content":"m","reasoning_content":"r"}}]})", false},
      {R"({"choices":[{"reasoning":"r","delta":{"content":"x"}}]})", false},
      {R"({"choices":[{"reasoning_content":"r"}]})", false},
      {R"({"choices":[{"delta":{"content":[{"text":"a"},"b"]}}]})", false},
      {R"({"choices":[{"delta":{"content":{"text":"t"}}}]})", false},
      {R"({"choices":[{"delta":{"content":5}}]})", false},
      {R"({"choices":[{"finish_reason":1}]})", false},
      {R"({"created":1.5,"choices":[{"delta":{"content":"x"}}]})", false},
      {R"({"created":1e3,"choices":[{"delta":{"content":"x"}}]})", false},
      {R"({"created":12345678901234567890,"choices":[{"delta":{"content":"x"}}]})", false},
      {R"({"\u0063hoices":[{"delta":{"content":"x"}}]})", false},
      {R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", false},
      {R"({"choices":[{"delta":{"content":"a"}}],"choices":[{"delta":{"content":"b"}}]})", false},
      {R"({"choices":[{"delta":{"content":"a"},"delta":{"content":"b"}}]})", false},
      {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", false},
      {R"({"meta":{"k":1},"choices":[{"logprobs":{"content":[]},"delta":{"content":"x"}}]})", false},
      {R"({"choices":[{"delta":{"function_call":{"name":"f"},"content":"x"}}]})", false},
      {R"({"choices":{"0":{"delta":{"content":"x"}}}})", false},
      {R"({"choices":[{"delta":null}]})", false},
      {"\xEF\xBB\xBF{\"choices\":[{\"delta\":{\"content\":\"bom\"}}]}", false},
      {std::string("{\"choices\":[]}\0tail", 19), false},
  };
  return cases;
}

// Takes the full parse as the reference and holds both the quick reader and the general entry
// point to it, row by row.
TEST(OpenAiPlainDeltaReading, ReadsExactlyAsTheFullParseOrLeavesThePayloadToIt) {
  for (const PayloadCase& c : valid_payloads()) {
    // Asserted because the parsed value is dereferenced below. A table row that is not acceptable
    // JSON ends the test here instead of passing unnoticed.
    auto parsed = infra::parse_json_limited(c.payload);
    ASSERT_TRUE(parsed) << c.payload << ": " << parsed.error();
    OpenAiPayloadReading full = read_openai_payload_value(*parsed);
    auto plain = read_openai_plain_delta_payload(c.payload);
    // Checks both directions: a plain row that falls back to the full parse fails, and so does a
    // row marked false that the quick reader starts to accept, even if it reads it correctly.
    EXPECT_EQ(plain.has_value(), c.plain) << c.payload;
    // Asks the reader, not the row's flag, so a payload accepted against expectation still has its
    // reading compared.
    if (plain) {
      EXPECT_EQ(*plain, full) << c.payload;
    }
    // The entry point has to succeed for every row, also for odd but valid ones such as a content
    // of 5, and must give the full reading whichever way it got there.
    auto read = read_openai_stream_payload(c.payload);
    ASSERT_TRUE(read) << c.payload;
    EXPECT_EQ(*read, full) << c.payload;
  }
}

// These payloads are valid JSON, so nothing but the reading itself can turn them into failures.
// The expected texts fix the wording: message first, then details in parentheses. The second case
// shows both its type and its numeric code, (BadRequestError, 400), while the first shows its code
// alone.
TEST(OpenAiPlainDeltaReading, ErrorObjectsAreLeftToTheFullParseAndFailTheStepWithTheServersWords) {
  struct Case {
    std::string payload;
    std::string error;
  };
  // Four places an error can stand: an error object, fields at the top level beside
  // "object":"error", a bare string, and an error object without a message beside ordinary
  // choices. In the last one the object's own JSON becomes the text.
  for (const Case& c : std::vector<Case>{
           {R"({"error":{"message":"Rate limit reached for requests","type":"requests","code":"rate_limit_exceeded"}})",
            "OpenAI-compatible stream error: Rate limit reached for requests (rate_limit_exceeded)"},
           {R"({"object":"error","message":"This model's maximum context length is 4096 tokens","type":"BadRequestError","param":null,"code":400})",
            "OpenAI-compatible stream error: This model's maximum context length is 4096 tokens (BadRequestError, 400)"},
           {R"({"error":"overloaded"})", "OpenAI-compatible stream error: overloaded"},
           {R"({"id":"c","error":{"code":503},"choices":[]})", R"(OpenAI-compatible stream error: {"code":503})"},
       }) {
    EXPECT_FALSE(read_openai_plain_delta_payload(c.payload)) << c.payload;
    infra::EventEmitter emitter;
    // Nobody requests a stop on this source, so a failure below comes from the payload and not
    // from cancellation.
    std::stop_source stop;
    OpenAiStreamState state;
    auto handled = handle_openai_stream_payload(c.payload, state, StreamProgressSink{emitter, "r", stop.get_token()});
    ASSERT_FALSE(handled) << c.payload;
    EXPECT_EQ(handled.error(), c.error);
  }
  // A null error member is an ordinary chunk.
  EXPECT_FALSE(read_openai_payload_value(Json::parse(R"({"error":null,"choices":[]})")).error);
}

// The quick reader may only decline malformed text. The error the caller sees must be the full
// parser's, word for word, so that the wording does not depend on which reader met the payload
// first.
TEST(OpenAiPlainDeltaReading, InvalidPayloadsGetTheParsersError) {
  for (std::string payload :
       {std::string("{not json"), std::string(R"({"choices":[{"delta":{"content":"a)") + '\x01' + "\"}}]}",
        std::string("{\"choices\":[{\"delta\":{\"content\":\"\xFF\"}}]}"),
        std::string(R"({"choices":[{"delta":{"content":"\uD800"}}]})"),
        std::string(R"({"choices":[{"delta":{"content":"\uDC00x"}}]})"),
        std::string(R"({"choices":[{"delta":{"content":"\x"}}]})"), std::string(R"({"choices":[)"),
        std::string(R"({"choices":[],})"), std::string(R"({"choices":[]} x)"), std::string(R"({"created":01})"),
        std::string(R"({"created":-})"), std::string(R"({"done":tru})"), std::string(R"({"created":1e999})"),
        std::string("{\"choices\":[{\"delta\":{\"content\":\"\xED\xA0\x80\"}}]}"), std::string("")}) {
    EXPECT_FALSE(read_openai_plain_delta_payload(payload)) << payload;
    auto full = infra::parse_json_limited(payload);
    // The full parse has to fail first, because error() may not be read from a result that holds a
    // value.
    ASSERT_FALSE(full) << payload;
    auto read = read_openai_stream_payload(payload);
    ASSERT_FALSE(read) << payload;
    EXPECT_EQ(read.error(), full.error()) << payload;
  }
}

// The whole handler, fed the same stream twice: once as it came, once with
// every payload pushed to the full parse by a nested field nobody reads.
TEST(OpenAiPlainDeltaReading, AStreamReadQuicklyLeavesTheSameStateAndEvents) {
  // One complete handler setup. Members are initialised in the order they are declared, so the
  // token must follow the stop source, and the sink must follow the emitter and the token it is
  // built from. The listener captures this, so a Run must stay where it was constructed.
  struct Run {
    infra::EventEmitter emitter;
    std::stop_source stop;
    std::stop_token token = stop.get_token();
    StreamProgressSink sink{emitter, "r", token, true, 2};
    OpenAiStreamState state;
    std::vector<infra::OrderedJson> events;
    Run() {
      emitter.listen(std::string(app::chat_progress_event), [this](const infra::OrderedJson& e) {
        events.push_back(e);
        // The time stamp is removed from the stored copy, since it can differ between the two runs
        // and would make equal events compare unequal.
        events.back()["progress"].erase("timestamp");
      });
    }
  };
  Run quick, full;
  for (const PayloadCase& c : valid_payloads()) {
    // The state is kept across rows on purpose: tags and tool calls split over several payloads
    // are joined only if nothing is reset between them.
    ASSERT_TRUE(handle_openai_stream_payload(c.payload, quick.state, quick.sink)) << c.payload;
    Json forced = Json::parse(c.payload);
    // A nested value under an unknown key is a shape the quick reader declines, like the table's
    // "meta" row. The dump is written from the parsed value, so the original escapes and white
    // space are gone from this copy and only the values are compared.
    forced["zz_unread"] = Json{{"nested", true}};
    ASSERT_TRUE(handle_openai_stream_payload(forced.dump(), full.state, full.sink)) << c.payload;
  }
  EXPECT_EQ(quick.state.text, full.state.text);
  EXPECT_EQ(quick.state.thinking, full.state.thinking);
  EXPECT_EQ(quick.state.reasoning_content, full.state.reasoning_content);
  // Covers text still held back as a possible tag, a difference that the visible text alone would
  // not show.
  EXPECT_EQ(quick.state.splitter.pending, full.state.splitter.pending);
  EXPECT_EQ(quick.state.tool_order, full.state.tool_order);
  EXPECT_EQ(quick.state.finish_reason, full.state.finish_reason);
  EXPECT_EQ(quick.state.usage, full.state.usage);
  EXPECT_EQ(quick.events, full.events);
  // Two empty runs would also be equal. This and the next check prove that text and reasoning
  // really arrived, with "plan" at the very start of the reasoning.
  EXPECT_NE(quick.state.text.find("word0 是 テスト 😀"), std::string::npos);
  EXPECT_EQ(quick.state.thinking.find("plan"), 0u);
}

}  // namespace
}  // namespace ostrel::llm
