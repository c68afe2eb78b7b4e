// The embedding answer read straight from its text against the same text
// parsed and read from the document.
#include "llm/oneshot/embedding_answer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ostrel::llm {
namespace {

// Bit for bit: 0 and -0 differ.
bool same_bits(const std::vector<EmbeddingVector>& a, const std::vector<EmbeddingVector>& b) {
  // The sizes are compared first, so the loop can index both lists by the same number.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    // The length check above keeps memcmp inside both buffers. Empty vectors skip it because their
    // data() may be null, which memcmp does not accept even for zero bytes.
    if (!a[i].empty() && std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(float)) != 0) return false;
  }
  return true;
}

// The direct reader may decline a text, but when it does answer, its floats must match those of
// the full parse bit for bit. Declining does not mean the text is bad: a string with an escape is
// valid JSON and is still left to the full parse.
TEST(EmbeddingAnswerText, AnswersWhatTheFullParseGivesOrLeavesTheTextToIt) {
  struct Case {
    const char* label;
    std::string text;
    bool read_from_text;  // false: left to the full parse
  };
  // The rounding row holds 1.0000000596046448, just above the midpoint between 1 and the next
  // float. Rounded straight to float it goes up; rounded to double first it lands on the midpoint
  // and then falls to 1, so both readers must round by the same route. 9007199254740993 is 2^53 +
  // 1, which a double cannot hold. In the nesting row, 40 brackets sit in a member the vectors do
  // not need, yet that depth is enough to decline.
  const std::vector<Case> cases = {
      {"a whole answer",
       R"({"object":"list","data":[{"object":"embedding","index":0,"embedding":[0.1,-0.25,3e-2,1E+2,12,-7]}],)"
       R"("model":"m-1","usage":{"prompt_tokens":3,"total_tokens":3,"details":[null,true,false,{}]}})",
       true},
      {"space everywhere", " \n{ \"data\" : [ { \"embedding\" : [ 1.5 , 2 ] } , {\"embedding\":[]} ] }\t\r\n", true},
      {"no items", R"({"data":[]})", true},
      {"many digits and rounding edges",
       R"({"data":[{"embedding":[0.123456789012345678901234567890,1.0000000596046448,1.00000005960464477539,)"
       R"(3.4028235677973366e38,1e-50,-1.4e-45,9007199254740993,-9223372036854775808]}]})",
       true},
      {"zeros", R"({"data":[{"embedding":[0,-0,0.0,-0.0,0e5,-0E-3]}]})", true},
      {"two items in order", R"({"data":[{"embedding":[1,2]},{"index":0,"embedding":[3]}]})", true},
      {"an escape in a string", R"({"model":"m\u00e9","data":[{"embedding":[1]}]})", false},
      {"a byte past ASCII", "{\"model\":\"m\xc3\xa9\",\"data\":[{\"embedding\":[1]}]}", false},
      {"data twice", R"({"data":[{"embedding":[1]}],"data":[{"embedding":[2]}]})", false},
      {"embedding twice", R"({"data":[{"embedding":[1],"embedding":[2]}]})", false},
      {"no data", R"({"model":"m"})", false},
      {"data not an array", R"({"data":{}})", false},
      {"an item without embedding", R"({"data":[{"index":0}]})", false},
      {"an item not an object", R"({"data":[[1]]})", false},
      {"a value that is no number", R"({"data":[{"embedding":[1,"2"]}]})", false},
      {"null in a vector", R"({"data":[{"embedding":[null]}]})", false},
      {"text after the answer", R"({"data":[]} x)", false},
      {"a leading zero", R"({"data":[{"embedding":[01]}]})", false},
      {"a bare point", R"({"data":[{"embedding":[1.]}]})", false},
      {"no integer part", R"({"data":[{"embedding":[.5]}]})", false},
      {"a plus sign", R"({"data":[{"embedding":[+1]}]})", false},
      {"a trailing comma", R"({"data":[{"embedding":[1,]}]})", false},
      {"past the float range", R"({"data":[{"embedding":[1e400]}]})", false},
      {"an integer past 64 bits", R"({"data":[{"embedding":[18446744073709551615]}]})", false},
      {"a byte-order mark", "\xEF\xBB\xBF{\"data\":[]}", false},
      {"an array answer", R"([{"embedding":[1]}])", false},
      {"nesting past the skipped depth", R"({"x":)" + std::string(40, '[') + std::string(40, ']') + R"(,"data":[]})",
       false},
      {"cut short", R"({"data":[{"embedding":[1,2)", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    auto fast = openai_embedding_vectors_from_text(c.text);
    EXPECT_EQ(fast.has_value(), c.read_from_text) << c.label;
    // Declined rows end here, since there is nothing to compare. It also guards the dereference
    // below when a row that should have been read was declined, a mismatch already recorded by the
    // line above.
    if (!fast) continue;
    auto parsed = infra::parse_json_limited(c.text);
    // A text the direct reader accepts must also pass the full parse, so the shortcut cannot be
    // more lenient about syntax.
    ASSERT_TRUE(parsed) << c.label;
    auto full = openai_embedding_vectors(*parsed);
    ASSERT_TRUE(full) << c.label << ": " << full.error();
    // The comparison is on bits because `==` on floats would let 0 and -0 pass as equal, and the
    // zeros row has both.
    EXPECT_TRUE(same_bits(*fast, *full)) << c.label;
  }
}

}  // namespace
}  // namespace ostrel::llm
