// The managed-runtime decision: silent approval under the trust rules versus
// asking, the session remember keys and the trust preference.
#include "chat/managed_runtime/managed_runtime_approval.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "chat/requests/approvals.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/requests/requests_fixture.hpp"
#include "chat/approvals/approval_gate.hpp"
#include "runtime/user_preferences.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

using app::ChatPermissionMode;
using infra::Json;
namespace fs = std::filesystem;

// Checks when a package change goes on without a question and what the caller gets back when it
// does not. The decision blocks while it waits for the user, so `decide` runs it on a second
// thread, watches for the approval event and answers with a no. It boils the run down to a short
// string: asked, silent with the reported source, or an error. The tests vary the folder, the
// packages, the readiness of the managed Python, the saved preferences and the permission mode.
// The test right below pins the text of the session key, which the remembered-configuration test
// relies on.
TEST(RuntimeRememberOption, NamesOneExactConfiguration) {
  struct Case {
    std::string workspace;
    std::string version;
    std::vector<std::string> deps;
    // Empty when the dependency list is one that may not be remembered at all.
    std::optional<std::string> key;
  };
  // Names are trimmed, blanks dropped, repeats removed and the rest sorted: `" pandas", "numpy",
  // "pandas", ""` gives `numpy|pandas`. A list with nothing left becomes `base`. Case is kept, so
  // `NumPy` and `numpy` are two entries. A byte that is not valid UTF-8 becomes the replacement
  // character. One explicit source, such as `./vendor/mypkg`, withholds the option for the whole
  // list.
  const std::vector<Case> cases = {
      {"/data/ws1", " 3.12 ", {" pandas", "numpy", "pandas", ""},
       "runtime.workspace.session::/data/ws1::python::3.12::deps::numpy|pandas"},
      {"/data/ws1", "3.12", {}, "runtime.workspace.session::/data/ws1::python::3.12::deps::base"},
      {"/data/ws1", "3.12", {" ", ""}, "runtime.workspace.session::/data/ws1::python::3.12::deps::base"},
      {"/data/ws1", "3.11", {"NumPy", "numpy"}, "runtime.workspace.session::/data/ws1::python::3.11::deps::NumPy|numpy"},
      {std::string("/data/w\xff"), "3.12", {}, "runtime.workspace.session::/data/w\xEF\xBF\xBD::python::3.12::deps::base"},
      {"/data/ws1", "3.12", {"pandas", "pip install rich"}, std::nullopt},
      {"/data/ws1", "3.12", {"./vendor/mypkg"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto option = build_runtime_session_remember_option(c.workspace, c.version, c.deps);
    // Fatal, because the lines below read the option whenever there is one.
    ASSERT_EQ(option.has_value(), c.key.has_value()) << c.workspace;
    if (!option) continue;
    EXPECT_EQ(option->key, *c.key);
    EXPECT_EQ(option->scope, "session");
    EXPECT_FALSE(option->family);
  }
}

class ManagedRuntimeApprovalTest : public test_support::RequestsTest {
 protected:
  // The folder members at the end of the class are initialised before this body runs. Both folders
  // must exist, as a missing target makes the decision return an error.
  ManagedRuntimeApprovalTest() {
    admit("r1", "s1");
    fs::create_directories(outside);
    fs::create_directories(inside);
  }

  // Registers the request first and then records its mode. Tests that need another mode release
  // `r1` and admit a request of their own.
  void admit(const std::string& request, const std::string& session,
             ChatPermissionMode mode = ChatPermissionMode::default_permissions) {
    ASSERT_TRUE(register_running_request(manager, request, session, std::nullopt));
    remember_request_permission_mode(manager, request, mode);
  }

  ManagedRuntimeApprovalRequest request(fs::path target, std::vector<std::string> deps, bool ready = false,
                                        std::string_view request_id = "r1") {
    // Built before `deps` is moved into the request below; afterwards the list would be empty.
    auto option = build_runtime_session_remember_option(target, "3.12", deps);
    return {.session_id = "s1", .request_id = request_id, .tool_call_id = "c1", .tool_name = "runtime",
            .target_folder = target, .action = "apply_sync", .dependencies = std::move(deps),
            .question = "Sync?", .proposal = Json{{"summary", "sync"}}, .remember_option = option,
            .managed_python_ready = ready};
  }

  // Decides on its own thread: "asked" when the user was asked (then
  // declined), else "silent:" and the source reported, if any.
  std::string decide(ManagedRuntimeApprovalRequest asked) {
    // Events pile up over a test, so the counts taken here are what tells a new question or
    // resolution from those of earlier decisions.
    const auto before = events(std::string(app::chat_approval_required_event)).size();
    const auto resolved_before = resolutions().size();
    auto decision = std::async(std::launch::async, [this, asked] {
      return request_managed_runtime_approval_if_needed(chat_app, manager, asked);
    });
    bool was_asked = false;
    // The decision cannot finish until someone answers, so this thread polls every 5 ms for either
    // an end or a question.
    while (decision.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      if (events(std::string(app::chat_approval_required_event)).size() > before) {
        was_asked = true;
        EXPECT_TRUE(submit_approval_response_impl(manager, std::string(asked.request_id), "c1", false, false));
        // One answer is enough; `get` below waits for the decision to come back with it.
        break;
      }
    }
    auto outcome = decision.get();
    if (!outcome) return "error: " + outcome.error();
    if (was_asked) {
      EXPECT_TRUE(outcome->declined);
      return "asked";
    }
    EXPECT_FALSE(outcome->declined);
    const auto resolved = resolutions();
    // No new resolution event means that the change went on without any approval being recorded,
    // as with a ready Python. That gives the bare `silent:`.
    if (resolved.size() == resolved_before) return "silent:";
    // An event without a source also yields the bare `silent:`.
    return "silent:" + resolved.back()["result"].value("approval_source", "");
  }

  std::vector<infra::OrderedJson> resolutions() {
    std::vector<infra::OrderedJson> items;
    for (const auto& e : events(std::string(app::chat_progress_event)))
      if (e.payload["progress"]["type"] == "approval_resolved") items.push_back(e.payload["progress"]);
    return items;
  }
  // Saves the preference to disk, so it holds for the rest of the test.
  void trust() {
    ASSERT_TRUE(runtime::update_user_preferences([](runtime::UserPreferences& p) -> std::expected<void, std::string> {
      p.managed_runtime_trusted = true;
      return {};
    }));
  }
  fs::path config() const { return home.path() / ".ostrel" / "config.json"; }

  fs::path inside = home.user_data_root() / "sessions" / "s1";
  fs::path outside = home.path() / "elsewhere";
};

TEST_F(ManagedRuntimeApprovalTest, PlainPackagesGoOnSilentlyUnderTheTrustRulesAndOthersAreAsked) {
  // A version bound still counts as a plain package.
  const std::vector<std::string> plain = {"pandas", "numpy>=1.26"};
  EXPECT_EQ(decide(request(inside, plain)), "silent:trusted_ostrel_root");
  EXPECT_EQ(decide(request(outside, plain)), "asked");
  // The folder and packages match the line above; readiness alone turns the question into a silent
  // go-ahead.
  EXPECT_EQ(decide(request(outside, plain, /*ready=*/true)), "silent:");
  // Saved only now, since the untrusted outcomes above could not be seen afterwards.
  trust();
  EXPECT_EQ(decide(request(outside, plain)), "silent:");
  // Explicit sources are asked about whatever the trust, the readiness or the folder.
  for (const auto& risky : {"pip install rich", "./vendor/mypkg", "git+https://example.com/x.git"}) {
    // One explicit source is enough to have the whole list asked about, here with `pandas` beside
    // it and every other condition in favour.
    EXPECT_EQ(decide(request(inside, {"pandas", risky}, true)), "asked") << risky;
    EXPECT_EQ(decide(request(outside, {risky}, true)), "asked") << risky;
  }
}

TEST_F(ManagedRuntimeApprovalTest, ADeclineGivesThePayloadWithTheProposalShown) {
  // Runs without `decide` because the event has to be examined while the question is still open.
  auto asked = std::async(std::launch::async, [this] {
    return request_managed_runtime_approval_if_needed(chat_app, manager, request(outside, {"rich"}));
  });
  ASSERT_TRUE(eventually([&] { return !events(std::string(app::chat_approval_required_event)).empty(); }));
  // The remember option travels with the question.
  EXPECT_EQ(events(std::string(app::chat_approval_required_event))[0].payload["remember_option"]["key"],
            "runtime.workspace.session::" + outside.string() + "::python::3.12::deps::rich");
  ASSERT_TRUE(submit_approval_response_impl(manager, std::string("r1"), "c1", false, false));
  const auto outcome = asked.get();
  ASSERT_TRUE(outcome && outcome->declined);
  // The payload is built from the action and the proposal that `request` filled in, so the caller
  // learns what was turned down.
  EXPECT_EQ(*outcome->declined, approval_rejected_payload("apply_sync", Json{{"summary", "sync"}}));
}

TEST_F(ManagedRuntimeApprovalTest, ARememberedConfigurationCountsOnlyInTheDefaultMode) {
  const auto remembered = request(outside, {"rich"});
  // Stores the key alone, without a question having been answered. The key covers folder, version
  // and packages, so a request must match in all three.
  remember_session_approval(manager, "s1", remembered.remember_option->key);
  EXPECT_EQ(decide(remembered), "silent:session_memory");
  // Another dependency set is another configuration.
  EXPECT_EQ(decide(request(outside, {"rich", "pandas"})), "asked");

  // auto_review skips the remembered check; with no review verdict the user is asked.
  release_running_request(manager, "r1", "s1");
  // The new request belongs to the same session, so the remembered key is still there and only the
  // mode differs.
  admit("ar", "s1", ChatPermissionMode::auto_review);
  EXPECT_EQ(decide(request(outside, {"rich"}, false, "ar")), "asked");
}

TEST_F(ManagedRuntimeApprovalTest, ServiceErrorsAreReturnedBeforeAnythingIsAsked) {
  // The folder was not created, and that alone ends the decision.
  EXPECT_TRUE(decide(request(home.path() / "missing", {"rich"})).starts_with("error: "));
  test::write_text(config(), "{not json");
  // The prefix is 31 characters long; the parser's own message after it is not compared.
  EXPECT_EQ(decide(request(outside, {"rich"})).substr(0, 31), "error: Failed to parse config: ");
  EXPECT_TRUE(events(std::string(app::chat_approval_required_event)).empty());
}

TEST_F(ManagedRuntimeApprovalTest, TrustIsWrittenOnceAndOnlyForPlainPackages) {
  // Declining to save is a success, not an error: one explicit source keeps the trust from being
  // written and no file appears.
  ASSERT_TRUE(persist_managed_runtime_trust_for_safe_scope({"pandas", "pip install rich"}));
  EXPECT_FALSE(fs::exists(config()));

  // A name is stored first to show that saving the trust keeps the other preferences.
  ASSERT_TRUE(runtime::set_user_name_impl("Ada"));
  ASSERT_TRUE(persist_managed_runtime_trust_for_safe_scope({"pandas"}));
  auto prefs = runtime::load_user_preferences();
  ASSERT_TRUE(prefs);
  EXPECT_TRUE(prefs->managed_runtime_trusted);
  EXPECT_EQ(prefs->user_name, "Ada");

  // Already trusted: the file is not written again.
  test::write_text(config(), R"({"managed_runtime_trusted":true,"user_name":"Ada"})");
  ASSERT_TRUE(persist_managed_runtime_trust_for_safe_scope({}));
  // Raw text is compared, so a rewrite that changed nothing but the layout would show too.
  EXPECT_EQ(test::read_text(config()), R"({"managed_runtime_trusted":true,"user_name":"Ada"})");
}

TEST_F(ManagedRuntimeApprovalTest, AnUnreadablePreferencesFileIsReportedAndLeftAsItIs) {
  // The JSON is cut off after the name. Replacing it with fresh preferences would lose what the
  // user had, hence the byte-for-byte check at the end.
  test::write_text(config(), R"({"user_name":"Ada",)");
  const auto saved = persist_managed_runtime_trust_for_safe_scope({"pandas"});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Failed to parse config: ")) << saved.error();
  EXPECT_EQ(test::read_text(config()), R"({"user_name":"Ada",)");
}

}  // namespace
}  // namespace ostrel::chat
