/*
 * Pins down how an export request moves from loose text to an answer. Action and scope strings are
 * folded to fixed words, a decision is built or normalised from them, and the decision is then
 * resolved into a plan or wrapped in a confirmation or error response. Some checks compare the
 * dumped JSON as one string, so member order and the leaving out of absent optional members count
 * as part of the result.
 */
#include "export/export_decision.hpp"

#include <gtest/gtest.h>

#include "infra/records/record.hpp"

namespace {

using namespace ostrel::chat_export;
using ostrel::app::ExportDecision;
using ostrel::app::ExportDecisionOverride;

TEST(ExportDecision, ActionsAndScopes) {
  // Trimming and lower-casing come before the match, so " Export_Fast " gives export_fast. A word
  // outside the known set, such as plain "export", becomes "clarify" instead of an error.
  const std::pair<const char*, const char*> actions[] = {
      {" Export_Fast ", "export_fast"}, {"export", "clarify"}, {"", "clarify"}, {"NONE", "none"},
      {"export_regen", "export_regen"}};
  for (auto [text, action] : actions) EXPECT_EQ(normalize_export_action(text), action) << text;
  const std::pair<const char*, const char*> scopes[] = {
      {"FULL_SESSION", "full_session"}, {"full session", "unclear"}, {"all", "unclear"}, {"", "unclear"},
      {" last_reply", "last_reply"}};
  for (auto [text, scope] : scopes) EXPECT_EQ(normalize_export_scope(text), scope) << text;
}

TEST(ExportDecision, DecisionsAndPlans) {
  ExportDecision from_override = build_export_decision_from_override({"export_regen", "Last_Reply"});
  // The override brings no confidence of its own and the decision gets 1.0. The filename hint has
  // no value here, so its key is absent.
  EXPECT_EQ(ostrel::infra::write_json(from_override).dump(),
            R"({"action":"export_regen","scope":"last_reply","confidence":1.0})");
  EXPECT_EQ(build_export_decision_from_override({"export_fast", std::nullopt}).scope, "unclear");

  struct Case {
    double confidence;
    std::optional<std::string> hint;
    double clamped;
    std::optional<std::string> normalised_hint;
  };
  // Confidence is held to the range 0 to 1: 1.7 becomes 1.0, -0.2 becomes 0.0 and 0.4 passes
  // unchanged. A blank hint ends up as no hint, while " report " just loses its spaces.
  const Case cases[] = {{1.7, "  ", 1.0, std::nullopt}, {-0.2, " report ", 0.0, "report"}, {0.4, std::nullopt, 0.4, std::nullopt}};
  for (const Case& c : cases) {
    ExportDecision decision = normalize_export_decision({"Clarify", "x", c.confidence, c.hint});
    EXPECT_EQ(decision.action, "clarify");
    EXPECT_EQ(decision.scope, "unclear");
    EXPECT_EQ(decision.confidence, c.clamped);
    EXPECT_EQ(decision.filename_hint, c.normalised_hint);
  }

  // An undecided scope resolves to the last reply, so the wider export has to be asked for by
  // name.
  EXPECT_EQ(resolve_export_plan({"export_fast", "unclear", 1.0, {}}).scope, "last_reply");
  EXPECT_FALSE(resolve_export_plan({"export_fast", "odd", 1.0, {}}).full_session);
  auto full = resolve_export_plan({"export_fast", "full_session", 1.0, {}});
  EXPECT_EQ(full.scope, "full_session");
  EXPECT_TRUE(full.full_session);
}

TEST(ExportDecision, ConfirmationInTheInterfaceLanguage) {
  struct Case {
    std::optional<std::string_view> language;
    const char* question_start;
    const char* last_reply_label;
  };
  // The whole tag is compared after trimming and case folding: " JA " finds Japanese and "zh"
  // finds Chinese, but "zh-CN" gets English, as does a missing language.
  const Case cases[] = {
      {"zh-CN", "Choose what to export", "Export last reply"},
      {" JA ", "エクスポート範囲を選択してください。", "最後の返信をエクスポート"},
      {"zh", "请选择导出范围", "导出最后一条回复"},
      {std::nullopt, "Choose what to export", "Export last reply"},
  };
  for (const Case& c : cases) {
    auto response = build_export_confirmation_response(std::nullopt, "scope_required", c.language);
    EXPECT_EQ(response.status, "needs_confirmation");
    EXPECT_TRUE(response.question->starts_with(c.question_start)) << *response.question;
    ASSERT_EQ(response.options->size(), 2u);
    EXPECT_EQ((*response.options)[0].id, "last_reply");
    EXPECT_EQ((*response.options)[0].label, c.last_reply_label);
    EXPECT_EQ((*response.options)[1].id, "full_session");
    EXPECT_EQ(response.reason, "scope_required");
  }
  auto with_decision = build_export_confirmation_response(ExportDecision{"clarify", "full_session", 1.0, {}},
                                                          "scope_required", "en");
  EXPECT_EQ(ostrel::infra::write_json(with_decision).dump(),
            R"({"status":"needs_confirmation","decision":{"action":"clarify","scope":"full_session","confidence":1.0},)"
            R"("question":"Choose what to export: the last assistant reply or the full session?","options":)"
            R"([{"id":"last_reply","label":"Export last reply"},{"id":"full_session","label":"Export full session"}],)"
            R"("reason":"scope_required"})");
  EXPECT_EQ(ostrel::infra::write_json(build_export_error_response(std::nullopt, "boom")).dump(),
            R"({"status":"error","reason":"boom"})");
}

}  // namespace
