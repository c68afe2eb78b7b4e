#include "infra/process/bounded_output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::infra {
namespace {

TEST(BoundedOutput, KeepsTheStartAndTheEndWithinItsBoundAndCountsEveryByte) {
  struct Case {
    std::string name;
    std::size_t head, tail;
    std::vector<std::string> chunks;
    std::string text;
    std::uint64_t left_out;
  };
  const std::vector<std::string> small_chunks(1000, "0123456789");
  const std::vector<Case> cases = {
      {"fits across the two parts", 4, 4, {"abc", "defgh"}, "abcdefgh", 0},
      {"no tail keeps the start alone", 4, 0, {"abcdefgh"}, "abcd", 4},
      {"start and end around the line", 3, 3, {"abc", "defghij", "klm"}, "abc" + left_out_line(7) + "klm", 7},
      {"a chunk longer than the tail", 2, 2, {"ab", "cdefgh"}, "ab" + left_out_line(4) + "gh", 4},
      // é split at the head's end, € at the tail's start: neither half of a character is kept.
      {"cuts at character boundaries", 3, 3, {"ab\xC3\xA9xxxx\xE2\x82\xACz"}, "ab" + left_out_line(9) + "z", 6},
      {"many small chunks", 0, 5, small_chunks, left_out_line(9995) + "56789", 9995},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedOutput output(c.head, c.tail);
    std::uint64_t total = 0;
    for (const std::string& chunk : c.chunks) {
      output.append(chunk);
      total += chunk.size();
    }
    EXPECT_EQ(output.text(), c.text);
    EXPECT_EQ(output.total_bytes(), total);
    EXPECT_EQ(output.left_out_bytes(), c.left_out);
    EXPECT_EQ(output.cut(), c.left_out > 0);
    EXPECT_LE(output.head().size() + output.tail().size(), c.head + c.tail);
  }
}

}  // namespace
}  // namespace ostrel::infra
