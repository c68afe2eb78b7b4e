// The registry pack as the model receives it in a real turn, with the skill
// "demo" installed in the user's skills folder and loaded in the session:
// every step carries its document, scripts and resources, and the context
// epoch a step's projection records reaches the packs after it and the
// session's runtime file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

constexpr std::string_view demo_doc = "---\nname: demo\ndescription: Demo skill\n---\n# Demo\nRead the guide first.\n";

class RegistryPackInTurn : public test_support::TurnTest {
 protected:
  RegistryPackInTurn() {
    const auto dir = home.user_data_root() / "skills" / "demo";
    test::write_text(dir / "SKILL.md", std::string(demo_doc));
    test::write_text(dir / "references" / "guide.md", "the guide");
    test::write_text(dir / "scripts" / "run.py", "print('hi')");
    auto session = runtime::get_session_state(*manager.sessions, "s1").value();
    session.skills.loaded_skills.insert("demo");
    runtime::update_session_state(*manager.sessions, "s1", session);
    tool_handlers->insert_or_assign("lookup", [](const ToolCallContext&) -> std::expected<Json, std::string> {
      return Json{{"found", true}};
    });
  }

  // The "registry_v1" pack of each request the model got.
  std::vector<Json> packs() const {
    std::vector<Json> found;
    for (const auto& request : model_requests()) {
      const Json body = Json::parse(request.body);
      Json pack;
      for (const Json& message : body["messages"]) {
        if (message["role"] != "user" || !message["content"].is_string()) continue;
        // A user message joins its parts with line breaks; a payload is one compact line.
        std::istringstream lines(message["content"].get<std::string>());
        for (std::string line; std::getline(lines, line);) {
          const Json content = Json::parse(line, nullptr, false);
          if (content.is_object() && content.value("mode", "") == "registry_v1") pack = content;
        }
      }
      found.push_back(pack);
    }
    return found;
  }

  ToolRegistration registration{{{"lookup", "test tool lookup", Json{{"type", "object"}, {"properties", Json::object()}}}}};
};

TEST_F(RegistryPackInTurn, EveryStepCarriesTheLoadedSkillsDocumentScriptsAndResources) {
  answer("", {{"c1", "lookup", Json::object()}});
  answer("Done.");
  auto ran = run(request_saying("summarise it with the demo skill"));
  ASSERT_TRUE(ran) << ran.error();
  const std::vector<Json> sent = packs();
  ASSERT_EQ(sent.size(), 2u);
  for (const Json& pack : sent) {
    ASSERT_TRUE(pack.is_object()) << "each step has the layer";
    EXPECT_TRUE(pack["current_epoch_id"].is_null());
    const Json& skill = pack["skill_graph"]["loaded"].at(0);
    EXPECT_EQ(skill["source_state"], "available") << "the turn registered the installed skill's folder";
    EXPECT_EQ(skill["runnable_scripts"], Json::parse(R"([{"default_cwd_ref":"@skillws:demo","id":"run",)"
                                                     R"("runner":"python","script_ref":"@skillfs:demo/scripts/run.py"}])"));
    const Json& content = pack["skill_content_registry"]["entries"].at(0);
    EXPECT_EQ(content["content"], demo_doc);
    EXPECT_EQ(content["content_state"], "source_readable");
    std::vector<std::string> resources;
    for (const Json& resource : content["resources"]) resources.push_back(resource["resource_id"]);
    EXPECT_EQ(resources, (std::vector<std::string>{"demo:skill_md:SKILL.md", "demo:reference:guide.md",
                                                   "demo:script:run.py"}));
    EXPECT_EQ(pack.dump().find(home.user_data_root().string()), std::string::npos) << "no path reaches the model";
  }
  EXPECT_EQ(sent[0]["turn_skill_selection"]["selected"], Json::parse(R"([{"name":"demo"}])")) << "named by the user";
  EXPECT_EQ(sent[1]["turn_skill_selection"]["selected"], Json::array())
      << "the newest user message now holds only the lookup's result";
}

TEST_F(RegistryPackInTurn, TheEpochAStepsProjectionRecordsReachesLaterPacksAndTheSession) {
  app::ChatRequest request = request_saying("now");
  // Far more history than the model's window holds: the first step leaves the oldest turn out.
  request.messages = {{"user", test::repeat("old words ", 40000), {}}, {"assistant", "noted", {}}, {"user", "now", {}}};
  answer("", {{"c1", "lookup", Json::object()}});
  answer("Done.");
  auto ran = run(request, "Req 7");
  ASSERT_TRUE(ran) << ran.error();
  const std::vector<Json> sent = packs();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0]["current_epoch_id"].is_null()) << "recorded after the first step's messages were made";
  EXPECT_EQ(sent[1]["current_epoch_id"], "ctx-req-7-step1");
  const auto runtime_file = runtime::get_session_state(*manager.sessions, "s1").value().session_dir / "session.runtime.json";
  EXPECT_EQ(Json::parse(test::read_text(runtime_file))["context_checkpoint"]["current_epoch_id"], "ctx-req-7-step1");
}

}  // namespace
}  // namespace ostrel::chat
