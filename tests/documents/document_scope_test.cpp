// The document scope of a turn: the keys and hints the text analysis finds,
// the two follow-up tests, the scope of one turn with its attachments under a
// temporary home, and the carry-over of an earlier turn's keys.
#include "documents/document_scope.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::documents::document_scope {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(DocumentKeys, ExtractFromText) {
  struct Case {
    std::string text;
    Strings patents, papers, urls;
  };
  // A patent number keeps the spelling of its first occurrence, and paper ids are lowered. Chinese
  // characters next to a number do not hide it, but in the second case the number right after a
  // comma is not found. A URL ends before ")" yet keeps a full stop, so the sentence's dot stays
  // in "page.".
  const Case cases[] = {
      {"Compare US10123456B2 with us10123456b2 and CN112233445A", {"US10123456B2", "CN112233445A"}, {}, {}},
      {"US10123456B2,CN112233445A", {"US10123456B2"}, {}, {}},
      {"see EP1234567A1 and WO2020123456A1 now", {"EP1234567A1", "WO2020123456A1"}, {}, {}},
      {"关于专利CN112233445A的权利要求", {"CN112233445A"}, {}, {}},
      {"paperid: 0123ABCD-1234-5678", {}, {"0123abcd-1234-5678"}, {}},
      {"paperid 0123456789abcdef0123456789abcdef", {}, {}, {}},
      {"(https://papers.example.test/view?paperId=X1&y=2)", {}, {"x1"}, {"https://papers.example.test/view?paperId=X1&y=2"}},
      {"Read https://a.example.test/page. Then", {}, {}, {"https://a.example.test/page."}},
      {"xUS10123456B2 and US10123456B23Z", {}, {}, {}},
      {"   ", {}, {}, {}},
  };
  for (const auto& c : cases) {
    // A fresh set for each case, because extraction adds to what the set already holds.
    DocumentKeySet keys;
    extract_from_text(c.text, keys);
    EXPECT_EQ(keys.patent_numbers, c.patents) << c.text;
    EXPECT_EQ(keys.paper_ids, c.papers) << c.text;
    EXPECT_EQ(keys.urls, c.urls) << c.text;
  }

  // Keys already in the set are not added again, in any case.
  DocumentKeySet keys;
  keys.patent_numbers = {"us10123456b2"};
  extract_from_text("US10123456B2 and US7654321B1", keys);
  // The lower-case spelling that was there first stays, and the new number is appended after it.
  EXPECT_EQ(keys.patent_numbers, (Strings{"us10123456b2", "US7654321B1"}));
}

TEST(DocumentKeys, FollowUpTests) {
  const std::string forty = "please look at claim 3 again, thank you";  // 39 characters
  // The cases below depend on this exact length. One more character makes 40, which still counts
  // as a short follow-up; two make 41, which does not.
  ASSERT_EQ(forty.size(), 39u);
  struct Case {
    std::string text;
    bool referential;
    bool refinement;
  };
  // A mention of a claim counts only in a short text, whereas "figure 2" counts in the longer one
  // too. A refinement needs both a wording such as "also check" and a region: "also check them"
  // lacks the region, and "include the EP family" is not accepted as such a wording.
  const Case cases[] = {
      {"claim 3?", true, false},
      {forty + "!", true, false},
      {forty + "!!", false, false},
      {forty + "!! see figure 2", true, false},
      {"图 2", true, false},
      {"继续", true, false},
      {"also check CN", false, true},
      {"also check them", false, false},
      {"include the EP family", false, false},
      {"不仅中国，也要查 US", false, true},
      {"", false, false},
      {" \t\n", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_referential_follow_up_text(c.text), c.referential) << c.text;
    EXPECT_EQ(is_scope_refinement_follow_up_text(c.text), c.refinement) << c.text;
  }
}

TEST(DocumentKeys, UrlsOfPatentsAndPapers) {
  test::TempHome home;
  // The host of the patent search comes from the environment, so it is set before the first check.
  // A link with patentId or paperId is accepted on other hosts as well, but a /patent/ path counts
  // only on this host, compared without regard to case.
  home.set_env("OSTREL_REGION_US_PATENT_SEARCH_HOST", "patents.example.test");
  EXPECT_TRUE(url_indicates_patent_or_paper("https://x.test/?patentId=ID-5"));
  EXPECT_TRUE(url_indicates_patent_or_paper("https://x.test/?paperId=p1"));
  EXPECT_TRUE(url_indicates_patent_or_paper("https://PATENTS.example.test/patent/US1"));
  EXPECT_FALSE(url_indicates_patent_or_paper("https://patents.example.test/about"));
  EXPECT_FALSE(url_indicates_patent_or_paper("https://news.test/patent/US1"));
}

TEST(DocumentScope, FlagsOfOneTurn) {
  test::TempHome home;
  struct Case {
    std::string text;
    std::string task_kind;
    bool expand, stats, retrieval, web, web_search, reference;
  };
  // Patent or paper words and a bare number both set the retrieval and stats flags; US10123456B2
  // alone is enough. The layout trend question does so in Chinese. "google" sets the web search
  // flag while the word for an official site sets the public web flag, so one text can raise both.
  // A plain news link raises only the latter.
  const Case cases[] = {
      {"hello there", "single", false, false, false, false, false, false},
      {"compare the two valves", "compare", false, false, false, false, false, false},
      {"对比这两个方案", "compare", false, false, false, false, false, false},
      {"broaden the prior art search", "single", true, true, true, false, false, false},
      {"专利布局趋势", "single", false, true, true, false, false, false},
      {"the product datasheet of the company", "single", false, false, false, true, false, false},
      {"do a web search for it", "single", false, false, false, false, true, false},
      {"用 google 查一下官网", "single", false, false, false, true, true, false},
      {"what does this patent claim", "single", false, true, true, false, false, true},
      {"US10123456B2", "single", false, true, true, false, false, false},
      {"read https://news.example.test/story", "single", false, false, false, true, false, false},
  };
  for (const auto& c : cases) {
    // No attachments are passed, so the flags follow from the text alone.
    auto scope = resolve_single_turn_scope(c.text, {});
    EXPECT_EQ(scope.task_kind, c.task_kind) << c.text;
    EXPECT_EQ(scope.explicit_expand, c.expand) << c.text;
    EXPECT_EQ(scope.patent_stats_intent, c.stats) << c.text;
    EXPECT_EQ(scope.patent_paper_intent, c.retrieval) << c.text;
    EXPECT_EQ(scope.public_web_intent, c.web) << c.text;
    EXPECT_EQ(scope.explicit_web_search, c.web_search) << c.text;
    EXPECT_EQ(scope.follow_up_reference_intent, c.reference) << c.text;
  }
}

app::ChatAttachmentInput attachment(std::string path, std::optional<std::string> mime = std::nullopt) {
  // Initialisers in braces run from left to right, so name is taken from path before path is moved
  // away. The designators have to follow the declaration order anyway.
  return {.name = fs::path(path).filename().string(), .path = std::move(path), .mime_type = std::move(mime)};
}

TEST(DocumentScope, AttachmentsGiveKeysOrWarnings) {
  test::TempHome home;
  // Resolves symbolic links in the temporary directory, since the expected warnings compare whole
  // paths as text.
  const fs::path root = fs::canonical(home.path());
  test::write_text(root / "a.txt", "the patent US7654321B1 matters");
  // The number and its blank take 12 bytes, so the file is exactly at the limit and is still read.
  // The next file is one byte over, which gives the 10485761 in the warning.
  test::write_text(root / "exact.txt", "EP1234567A1 " + std::string(kAttachmentSizeLimit - 12, 'x'));
  test::write_text(root / "over.txt", std::string(kAttachmentSizeLimit + 1, 'x'));
  // The number starts after the text limit has been used up by filler, so it must not turn up
  // among the keys.
  test::write_text(root / "big_text.txt", std::string(kAttachmentTextLimit, 'y') + " US10123456B2");
  test::write_text(root / "photo.png", "US9999999B1");  // never opened
  // Has the extension of a text file but is a directory, and is reported as not found.
  fs::create_directories(root / "folder.txt");

  auto scope = resolve_single_turn_scope(
      "see the files", {attachment("~/a.txt"), attachment((root / "exact.txt").string()), attachment((root / "over.txt").string()),
                        attachment((root / "big_text.txt").string()), attachment((root / "photo.png").string()),
                        attachment("notes.txt"), attachment("missing.png"), attachment((root / "folder.txt").string())});
  // Keys follow the order of the attachments. The number inside photo.png is absent as well.
  EXPECT_EQ(scope.keys.patent_numbers, (Strings{"US7654321B1", "EP1234567A1"})) << "text past 120000 characters is cut";
  // Three of the eight attachments give a warning, also in attachment order. The relative
  // notes.txt is one of them, while missing.png gives none although it does not exist either.
  EXPECT_EQ(scope.keys.key_resolver_warnings,
            (Strings{fmt::format("attachment_parse_warning {}: attachment_too_large: 10485761 bytes (limit=10485760) path={}",
                                 (root / "over.txt").string(), (root / "over.txt").string()),
                     "attachment_parse_warning notes.txt: attachment_not_found: notes.txt",
                     fmt::format("attachment_parse_warning {}: attachment_not_found: {}", (root / "folder.txt").string(),
                                 (root / "folder.txt").string())}));
  // "see the files" names no patent, so the flag can only come from the numbers in the files.
  EXPECT_TRUE(scope.patent_paper_intent) << "keys from attachments set the key flags";

  auto tilde = resolve_single_turn_scope("", {attachment("~/gone.txt")});
  EXPECT_EQ(tilde.keys.key_resolver_warnings,
            (Strings{"attachment_parse_warning ~/gone.txt: attachment_not_found: " + (root / "gone.txt").string()}))
      << "the warning shows the path as written and the reason the expanded one";
}

app::ChatMessageInput user(std::string text, std::vector<app::ChatAttachmentInput> attachments = {}) {
  return {.role = "user", .content = std::move(text), .attachments = std::move(attachments)};
}
app::ChatMessageInput assistant(std::string text) { return {.role = "assistant", .content = std::move(text)}; }

TEST(DocumentScope, FollowUpsCarryOverTheKeysOfTheLastTurnThatNamedAny) {
  test::TempHome home;
  const fs::path root = fs::canonical(home.path());
  test::write_text(root / "plain.pdf", "not really a pdf");
  test::write_text(root / "shot.png", "png");
  const std::vector<app::ChatMessageInput> patent_turn = {user("Tell me about US10123456B2"), assistant("It is a valve.")};
  // Copies the patent turn and appends the tail, so each case starts from the same history, and
  // the last user message is the turn being resolved.
  auto with = [&](std::vector<app::ChatMessageInput> tail) {
    auto messages = patent_turn;
    messages.insert(messages.end(), tail.begin(), tail.end());
    return resolve_document_scope(messages);
  };

  auto own = with({user("and CN112233445A?")});
  EXPECT_EQ(own.keys.patent_numbers, Strings{"CN112233445A"}) << "a turn with keys keeps its own";

  // The turn has no key of its own but refers back, so it takes the earlier number, and the flags
  // that go with keys are set too.
  auto claim = with({user("claim 2")});
  EXPECT_EQ(claim.keys.patent_numbers, Strings{"US10123456B2"});
  EXPECT_TRUE(claim.patent_paper_intent);
  EXPECT_TRUE(claim.patent_stats_intent);
  EXPECT_TRUE(claim.follow_up_reference_intent);

  auto refinement = with({user("also check CN")});
  EXPECT_EQ(refinement.keys.patent_numbers, Strings{"US10123456B2"});
  // A refinement takes over the keys without counting as a reference, so the two tests are
  // separate ways to the carry-over.
  EXPECT_FALSE(refinement.follow_up_reference_intent);

  // The text is short and mentions a claim, so it would qualify as a follow-up; the explicit web
  // search takes precedence.
  auto web = with({user("claim 2, web search please")});
  EXPECT_TRUE(web.keys.patent_numbers.empty()) << "a web search is not carried over";

  // The file holds no patent number, so the keys stay empty only because a document is attached,
  // whether or not it yields keys. The image below does not stop the carry-over.
  auto pdf = with({user("claim 2", {attachment((root / "plain.pdf").string())})});
  EXPECT_TRUE(pdf.keys.patent_numbers.empty()) << "a turn that brings its own document keeps its own scope";

  auto image = with({user("claim 2", {attachment((root / "shot.png").string(), "image/png")})});
  EXPECT_EQ(image.keys.patent_numbers, Strings{"US10123456B2"});

  // The greeting lies between the follow-up and the patent turn. Looking at the previous user turn
  // alone would find no keys.
  auto over_greeting = with({user("hello"), assistant("Hi"), user("fig. 3")});
  EXPECT_EQ(over_greeting.keys.patent_numbers, Strings{"US10123456B2"}) << "the walk skips turns without keys or intent";

  auto compare = with({user("compare claim 2")});
  EXPECT_EQ(compare.task_kind, "compare");

  // No earlier turn has keys to hand on, yet the reference flag remains, since it comes from the
  // turn's own words.
  auto nothing = resolve_document_scope({user("hello"), user("claim 2")});
  EXPECT_TRUE(nothing.keys.patent_numbers.empty());
  EXPECT_TRUE(nothing.follow_up_reference_intent);

  // Without a user message there is no turn to resolve: the number in the assistant's text is not
  // picked up and the scope keeps its defaults.
  auto empty = resolve_document_scope({assistant("US10123456B2")});
  EXPECT_TRUE(empty.keys.patent_numbers.empty());
  EXPECT_EQ(empty.task_kind, "single");
  EXPECT_FALSE(empty.patent_paper_intent || empty.patent_stats_intent || empty.public_web_intent ||
               empty.explicit_web_search || empty.explicit_expand || empty.follow_up_reference_intent);
}

}  // namespace
}  // namespace ostrel::documents::document_scope
