// Shrinking a protocol receipt to a budget: the order in which it gives
// things up, and when the follow-up contract is kept over budget.
#include <gtest/gtest.h>

#include <string>

#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "llm/tool_result_truncation.hpp"
#include "runtime/upward_slots.hpp"
#include "tools/tool_results/receipt_compaction.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Level 2 must put exactly this sentence under follow_up, so a change of wording there has to be
// made here as well.
constexpr std::string_view kDegraded =
    "Follow exact_read_plan for the complete contract; preview digest was removed to stay within budget.";

// Fills in everything compaction may take away (the summary, three capabilities and two counts)
// next to the identifying fields it must leave alone. Passing nullopt gives a receipt with no
// summary, so only capabilities and counts are left to give up.
ToolResultProtocolReceiptV2 receipt_with(std::optional<Json> summary) {
  ToolResultProtocolReceiptV2 receipt;
  receipt.mode = "tool_result_v2";
  receipt.schema_version = 6;
  receipt.request_id = "r1";
  receipt.payload_tier = "protocol_receipt";
  receipt.artifact_ref = "tr_r1_0_c1";
  receipt.tool_name = "exec";
  receipt.tool_call_id = "c1";
  receipt.status = "ok";
  receipt.result_summary = std::move(summary);
  receipt.coverage = "summary";
  receipt.derived_confidence = "high";
  receipt.available_capabilities = {"read", "window", "excerpt"};
  receipt.returned_count = 5;
  receipt.total_count = 9;
  return receipt;
}

// Each group is there for one level to remove. Level 0 drops preview_digest and the header's
// status, coverage and counts, whose names the receipt also has at its top; level 1 drops the
// 300-character other; level 2 drops the contract. The two refs in the header outlast all three.
Json regrouped_summary(Json contract) {
  return Json{{"receipt_header",
               {{"status", "ok"}, {"coverage", "full"}, {"returned_count", 5}, {"total_count", 9},
                {"display_ref", "@h/x"}, {"recovery_entry_ref", "@h/r"}}},
              {"followup_contract", std::move(contract)},
              {"preview_digest", {{"top_urls", Json::array({"a", "b"})}}},
              {"other", std::string(300, 'o')}};
}

TEST(ReceiptCompaction, SummaryLevels) {
  const Json summary = regrouped_summary({{"process_id", "p1"}});
  const Json header{{"display_ref", "@h/x"}, {"recovery_entry_ref", "@h/r"}};
  // The contract and the unrelated member are both untouched at level 0; only the digest and the
  // four header values have gone.
  EXPECT_EQ(compact_protocol_receipt_result_summary_for_budget(summary, 0),
            (Json{{"receipt_header", header}, {"followup_contract", {{"process_id", "p1"}}},
                  {"other", std::string(300, 'o')}}));
  EXPECT_EQ(compact_protocol_receipt_result_summary_for_budget(summary, 1),
            (Json{{"receipt_header", header}, {"followup_contract", {{"process_id", "p1"}}}}));
  // At level 2 the contract itself is gone, so the header gains three members telling the reader
  // that it was removed and that an exact read is needed to get it back.
  Json degraded = header;
  degraded["contract_degraded"] = true;
  degraded["exact_read_required"] = true;
  degraded["follow_up"] = kDegraded;
  EXPECT_EQ(compact_protocol_receipt_result_summary_for_budget(summary, 2), (Json{{"receipt_header", degraded}}));

  // A header of only repeated values goes at level 0; what is left is no
  // longer regrouped, so the next levels compact it for model context.
  const Json thin{{"receipt_header", {{"status", "ok"}, {"coverage", "full"}}}, {"note", "  keep me  "}};
  // The spaces around the note survive, because the input still had its receipt_header and was
  // treated as regrouped.
  EXPECT_EQ(compact_protocol_receipt_result_summary_for_budget(thin, 0), (Json{{"note", "  keep me  "}}));
  // Level 2 is given the output of level 0 and not thin itself, so it sees a summary without a
  // header and trims the note.
  const Json level0 = compact_protocol_receipt_result_summary_for_budget(thin, 0);
  EXPECT_EQ(compact_protocol_receipt_result_summary_for_budget(level0, 2), (Json{{"note", "keep me"}}));
  for (int level : {0, 1, 2})
    EXPECT_EQ(compact_protocol_receipt_result_summary_for_budget(Json("  text  "), level), Json("text"));
}

TEST(ReceiptCompaction, AFittingReceiptComesBackIdentical) {
  const auto receipt = receipt_with(regrouped_summary({{"has_more", true}}));
  // The budget equals the receipt's own length, which pins the limit as inclusive: a receipt of
  // exactly the budget's size is not compacted.
  const auto out = compact_tool_result_protocol_receipt(receipt, receipt_serialized_len(receipt));
  EXPECT_EQ(out.result_summary, receipt.result_summary);
  EXPECT_EQ(out.available_capabilities, receipt.available_capabilities);
}

TEST(ReceiptCompaction, NoContractAtBudgetZeroLeavesTheSmallestReceipt) {
  // No receipt can fit in zero characters, so every reduction is tried. With no contract to
  // protect, the summary is dropped whole, and the result is returned even though it is still over
  // budget.
  const auto out = compact_tool_result_protocol_receipt(receipt_with(Json{{"query", std::string(500, 'q')}}), 0);
  EXPECT_FALSE(out.result_summary);
  EXPECT_FALSE(out.returned_count);
  EXPECT_FALSE(out.total_count);
  EXPECT_TRUE(out.available_capabilities.empty());
  EXPECT_EQ(out.artifact_ref, "tr_r1_0_c1") << "identification is never touched";
}

TEST(ReceiptCompaction, AContractThePlanCannotRestoreStaysOverBudget) {
  auto receipt = receipt_with(regrouped_summary({{"process_id", "p1"}}));
  // The pointer limits the plan to /rows, so following it would not bring back the process_id in
  // the contract. That is why the summary stops at level 1 here, even at budget zero.
  receipt.exact_read_plan = ToolResultPreferredReadRequest{.artifact_ref = "tr_r1_0_c1", .json_pointer = "/rows"};
  receipt.preferred_read_quality = ToolResultSourceQuality::exact_structured;
  const auto out = compact_tool_result_protocol_receipt(receipt, 0);
  // The expected value is computed from the original summary at level 1: digest and other are
  // gone, the contract is still there. Capabilities and counts get no such protection.
  EXPECT_EQ(out.result_summary, compact_protocol_receipt_result_summary_for_budget(*receipt.result_summary, 1));
  EXPECT_TRUE(out.available_capabilities.empty());
  EXPECT_FALSE(out.returned_count);
}

TEST(ReceiptCompaction, AWholeSourcePlanLetsTheContractDegradeThenGo) {
  // The long id makes degrading worthwhile. With its key the contract takes 238 characters,
  // against 166 for the three members that level 2 adds; with an id of "p1" it would take 40, and
  // level 2 would make the receipt longer.
  auto receipt = receipt_with(regrouped_summary({{"process_id", std::string(200, 'p')}}));
  // With no pointer and no limits the plan reads the whole stored result, so the contract can be
  // recovered from it and may be given up. The quality is the same as in the test above, which
  // leaves the pointer as the difference that matters.
  receipt.exact_read_plan = ToolResultPreferredReadRequest{.artifact_ref = "tr_r1_0_c1"};
  receipt.preferred_read_quality = ToolResultSourceQuality::exact_structured;

  // Builds by hand the receipt expected just before the summary goes entirely: level 2 summary, no
  // capabilities, no counts. Its exact length then serves as the budget, which a level 1 summary
  // would exceed.
  auto degraded = receipt;
  degraded.result_summary = compact_protocol_receipt_result_summary_for_budget(*receipt.result_summary, 2);
  degraded.available_capabilities.clear();
  degraded.returned_count.reset();
  degraded.total_count.reset();
  const std::size_t degraded_size = receipt_serialized_len(degraded);

  const auto at_degraded = compact_tool_result_protocol_receipt(receipt, degraded_size);
  ASSERT_TRUE(at_degraded.result_summary);
  EXPECT_EQ(at_degraded.result_summary, degraded.result_summary);
  // The refs in the header must outlive the contract, since they are what a reader can still
  // follow.
  EXPECT_TRUE((*at_degraded.result_summary)["receipt_header"].contains("display_ref"));
  // Below that size even the degraded summary is dropped, unlike the plan with a pointer, which
  // holds on to its contract at budget zero.
  EXPECT_FALSE(compact_tool_result_protocol_receipt(receipt, 0).result_summary);
}

TEST(ReceiptCompaction, CapabilitiesGoToTwoThenNone) {
  auto receipt = receipt_with(std::nullopt);
  // The text ,"excerpt" is 10 characters long, so with a budget of full - 10 the receipt fits
  // exactly once the third capability is removed, and nothing else has to go.
  const std::size_t full = receipt_serialized_len(receipt);
  // Without counts the budget is met only once the capability list is short.
  auto out = compact_tool_result_protocol_receipt(receipt, full - std::string(R"(,"excerpt")").size());
  EXPECT_EQ(out.available_capabilities, (std::vector<std::string>{"read", "window"}));
  EXPECT_TRUE(out.returned_count) << "counts stay while two capabilities fit";

  // Cutting the list to two changes nothing when it holds one entry. One character over budget
  // therefore costs the counts, and the list is emptied only when that is not enough, as at budget
  // zero.
  receipt.available_capabilities = {"read"};
  out = compact_tool_result_protocol_receipt(receipt, receipt_serialized_len(receipt) - 1);
  EXPECT_EQ(out.available_capabilities, (std::vector<std::string>{"read"})) << "counts go before the last capability";
  EXPECT_FALSE(out.total_count);
  out = compact_tool_result_protocol_receipt(receipt, 0);
  EXPECT_TRUE(out.available_capabilities.empty());
}

TEST(ReceiptCompaction, SizeIsCompactTextInCharactersWithEmptyFieldsLeftOut) {
  // Both characters take three bytes in UTF-8, so the text has four more bytes than characters.
  // Were they written as ASCII escapes, the two sizes would be equal and the last check would
  // fail.
  auto receipt = receipt_with(Json("\u4e2d\u6587"));
  // An empty string and an empty list are left out of the written receipt together with their
  // keys, so they cost nothing against the budget.
  receipt.request_id.clear();
  receipt.available_capabilities.clear();
  const std::string text = infra::json_dump(write_tool_result_protocol_receipt(receipt));
  EXPECT_EQ(text.find("request_id"), std::string::npos);
  EXPECT_EQ(text.find("available_capabilities"), std::string::npos);
  EXPECT_EQ(receipt_serialized_len(receipt), infra::utf8_char_count(text));
  EXPECT_LT(receipt_serialized_len(receipt), text.size()) << "characters, not bytes";
}

TEST(ReceiptCompaction, TheBudgetCodesEntryReadsAndWritesJson) {
  const auto receipt = receipt_with(Json{{"query", std::string(500, 'q')}});
  // Going through text and back gives the receipt as plain JSON, the form in which this entry
  // takes it.
  const Json content = infra::json_parse(infra::json_dump(write_tool_result_protocol_receipt(receipt))).value();
  const auto out = compact_protocol_receipt_content_for_budget(content, 100);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->contains("result_summary"));
  EXPECT_EQ((*out)["artifact_ref"], "tr_r1_0_c1");
  // An object with only a mode does not read as a receipt, so the entry returns no value instead
  // of a partly filled receipt.
  EXPECT_FALSE(compact_protocol_receipt_content_for_budget(Json{{"mode", "tool_result_v2"}}, 100));
}

}  // namespace
}  // namespace ostrel::tools

namespace ostrel::tools {
namespace {

// The LLM budget code reaches this compaction through its slot (filled at
// start-up): a receipt whose contract the plan cannot restore keeps it.
TEST(ReceiptCompaction, TheBudgetCodeUsesItThroughItsSlot) {
  auto receipt = receipt_with(regrouped_summary({{"process_id", "p1"}}));
  receipt.exact_read_plan = ToolResultPreferredReadRequest{.artifact_ref = "tr_r1_0_c1", .json_pointer = "/rows"};
  const Json content = infra::json_parse(infra::json_dump(write_tool_result_protocol_receipt(receipt))).value();

  // Has to run before the slot is filled: it shows what the budget code does with an empty slot,
  // where the contract is lost along with the summary.
  EXPECT_FALSE(llm::truncate_tool_result_for_budget(content, 50).contains("result_summary"))
      << "without the store's compaction the summary goes";
  runtime::set_protocol_receipt_compactor(compact_protocol_receipt_content_for_budget);
  const Json shrunk = llm::truncate_tool_result_for_budget(content, 50);
  // The slot is shared by the whole process, so it is emptied as soon as the result is in hand;
  // tests that run later would otherwise depend on their order.
  runtime::set_protocol_receipt_compactor({});
  // The same outcome as calling the compaction directly with a pointer plan: a level 1 summary,
  // with the counts gone.
  EXPECT_EQ(shrunk["result_summary"],
            compact_protocol_receipt_result_summary_for_budget(*receipt.result_summary, 1));
  EXPECT_FALSE(shrunk.contains("returned_count"));
}

}  // namespace
}  // namespace ostrel::tools
