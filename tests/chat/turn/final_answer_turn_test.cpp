// What the user gets at the end of a chat turn, in each wire format: the
// answer after the citation checks (an unknown marker gone, the sources block
// and the notice line appended), the cited cards written to the request's
// evidence card index, and the texts of an empty or filtered answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mcp/mcp_install/mcp_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "runtime/session_access.hpp"
#include "support/mcp_http_double.hpp"
#include "support/text_files.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using llm::LlmProvider;

// The fixture keeps one web search double for the whole test, and the tests run complete turns
// against a scripted model. Results are read back in two ways: from the done event the user would
// receive, and from the evidence card file in the session folder.
class FinalAnswerTurn : public test_support::TurnTest {
 protected:
  // Returns the alias the scripted model must call, or an empty string on failure. The double
  // always gives the same single row, so a turn that searches once has exactly one source to cite,
  // S1.
  std::string install_web_search() {
    server.set_tools(Json::parse(R"([{"name": "web_search", "description": "Searches the web",
                                      "inputSchema": {"type": "object", "properties": {"query": {"type": "string"}}}}])"));
    const Json rows{{"query", "perovskite"},
                    {"returned_count", 1},
                    {"results", Json::array({{{"title", "Perovskite review"},
                                              {"url", "https://news.example.org/perovskite"},
                                              {"snippet", "Efficiency passed 26%."}}})}};
    server.set_call_result(Json{{"content", {Json{{"type", "text"}, {"text", rows.dump()}}}}, {"structuredContent", rows}});
    auto servers = mcp::McpServerManager::create();
    EXPECT_TRUE(servers) << servers.error();
    if (!servers) return {};
    auto installed = servers->install_server_with_app(
        {.name = "web", .transport = mcp::McpStreamableHttpInstall{.url = server.url()}}, {}, {});
    EXPECT_TRUE(installed) << installed.error();
    if (!installed || installed->tools.empty()) return {};
    return installed->tools.front().alias;
  }

  // Done events pile up over the turns of a test, so the request id selects the right one. An
  // empty string comes back both for a request without a done event and for one whose content is
  // empty.
  std::string done_content_for(const std::string& request_id) {
    for (const auto& done : done_events())
      if (done["request_id"] == request_id) return done["content"].get<std::string>();
    return {};
  }

  // A member and not a local of install_web_search, because the double must still be answering
  // when the turns call its tool later.
  test::McpHttpDouble server;
};

const LlmProvider kProviders[] = {LlmProvider::OpenAi, LlmProvider::Anthropic, LlmProvider::Gemini};

// The same script runs once per provider, so the citation checks are shown to give the same
// outcome in each wire format.
TEST_F(FinalAnswerTurn, ALongCitedAnswerKeepsValidMarkersAndListsItsSources) {
  const std::string web_search = install_web_search();
  ASSERT_FALSE(web_search.empty());
  std::string body;
  // Twelve numbered paragraphs give more than 1,100 characters before the first marker. The
  // starts_with check below shows that this opening is still in the delivered answer.
  for (int i = 0; i < 12; ++i)
    body += "Perovskite cells keep improving in lab tests and field trials across many groups, paragraph " +
            std::to_string(i) + ".\n\n";
  // The search gives one source, so S1 is valid and S7 refers to nothing. The model's text
  // contains no address, so any address in the final content was added by the turn.
  const std::string final_text = body + "Efficiency passed 26% [S1], and stability doubled [S7].";
  int n = 0;
  for (LlmProvider provider : kProviders) {
    SCOPED_TRACE(std::string(llm::provider_text(provider)));
    use_provider(provider);
    // Each provider gets its own request id and session, cited1 to cited3. A fresh session makes
    // each turn a first turn, so no router answer has to be queued ahead of the tool call.
    const std::string request_id = "cited" + std::to_string(++n);
    answer("", {{"w1", web_search, Json{{"query", "perovskite"}}}});
    answer(final_text);
    app::ChatRequest request = request_saying("find perovskite work");
    request.session_id = "s-" + request_id;
    auto result = run(request, request_id);
    ASSERT_TRUE(result) << result.error();

    const std::string content = done_content_for(request_id);
    EXPECT_TRUE(content.starts_with("Perovskite cells keep improving")) << content;
    EXPECT_NE(content.find("[S1]"), std::string::npos) << content;
    // Only the unknown marker is removed; the answer goes out with a notice and the turn still
    // succeeds.
    EXPECT_EQ(content.find("[S7]"), std::string::npos) << content;
    EXPECT_NE(content.find("## Sources"), std::string::npos) << content;
    EXPECT_NE(content.find("https://news.example.org/perovskite"), std::string::npos) << content;
    EXPECT_NE(content.find("notice citation_warning, \"Source verification notice\""), std::string::npos) << content;

    // The card index is kept per request under the session folder, so the path needs both the
    // session's directory and the request id.
    const fs::path index = runtime::get_session_state(*manager.sessions, *request.session_id).value().session_dir /
                           "source_index" / request_id / "evidence_cards.jsonl";
    ASSERT_TRUE(fs::exists(index));
    const std::string cards = test::read_text(index);
    EXPECT_NE(cards.find("\"id\":\"S1\""), std::string::npos) << cards;
    EXPECT_NE(cards.find("https://news.example.org/perovskite"), std::string::npos) << cards;
  }
}

// A model that gives no text makes the turn fail with an error, in contrast to the content filter
// case below, which succeeds with a reply.
TEST_F(FinalAnswerTurn, AnEmptyAnswerFailsWithItsDiagnosticMessage) {
  int n = 0;
  for (LlmProvider provider : kProviders) {
    SCOPED_TRACE(std::string(llm::provider_text(provider)));
    use_provider(provider);
    // Several empty answers are queued so that further requests within the same turn find an empty
    // stream too.
    for (int i = 0; i < 4; ++i) answer("");
    // Gemini replays an empty stream through generateContent: an empty answer there too.
    if (provider == LlmProvider::Gemini)
      llm_double.enqueue(test::LlmRoute::gemini_generate_content, test::json_response(R"({"candidates":[]})"));
    const std::string request_id = "empty" + std::to_string(++n);
    app::ChatRequest request = request_saying("hello");
    request.session_id = "s-" + request_id;
    auto result = run(request, request_id);
    // Must hold before error() is read below, since a successful result has no error.
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("EMPTY_MODEL_RESPONSE_ROOT_CAUSE: ")) << result.error();
    // A stream without any text carries the model layer's own diagnostic,
    // whose message wins over the plain "no content" text.
    EXPECT_NE(result.error().find("(Error reference: " + request_id), std::string::npos) << result.error();
    EXPECT_EQ(done_content_for(request_id), "");
  }
}

TEST_F(FinalAnswerTurn, AContentFilterStopWithNoTextAnswersTheNeutralReply) {
  // The stream holds a finish frame and the end marker but no text, so the finish reason is all
  // that tells this case from an ordinary empty answer.
  llm_double.enqueue(test_support::stream_route(LlmProvider::OpenAi),
                     test::sse_response({test::openai_finish_frame("content_filter"), test::sse_done()}));
  // The empty stream's replay is filtered too.
  llm_double.enqueue(test_support::stream_route(LlmProvider::OpenAi),
                     test::json_response(R"({"choices":[{"message":{"content":null},"finish_reason":"content_filter"}]})"));
  auto result = run(request_saying("hello"), "filtered");
  // The filter stop counts as a completed turn: the result holds a value, and the fixed reply
  // arrives as the done event's content.
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(done_content_for("filtered"),
            "The model provider's content filter stopped this answer, so there is nothing to show. Please rephrase "
            "your request and try again.");
}

}  // namespace
}  // namespace ostrel::chat
