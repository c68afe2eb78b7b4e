/*
 * Checks how '@' references become file system paths and how the table of handles behind them is
 * kept. A reference is split into handle and suffix, the suffix is validated, the handle is looked
 * up in SessionState and checked for the intent, and the joined path must stay under the handle's
 * root even through symbolic links. Registration adds entries and metadata to two maps of that
 * state and prunes old entries by kind, with the registration time as the order. Sync rebuilds the
 * standing handles from the session's skills and mounts. Tests about pruning therefore need a
 * clock with distinct, predictable times.
 */
#include "runtime/path_handles.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/core.h>

#include "infra/clock.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using namespace ostrel::runtime;

namespace {

// Makes the parent folders first, since an ofstream does not create them and would fail without a
// word.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// A fixed clock that advances one millisecond per reading.
class SteppingClock {
 public:
  // The counter sits behind a shared_ptr so that copies of the callback go on counting together.
  // The increment is postfix: a start of 10 gives 10, 11, 12 and so on, the first reading being
  // the start itself.
  explicit SteppingClock(std::int64_t start_ms) {
    auto next = std::make_shared<std::int64_t>(start_ms);
    ostrel::infra::set_clock_for_tests([next] {
      return ostrel::infra::SystemTime(std::chrono::milliseconds((*next)++));
    });
  }
  // Replaces the callback with an empty one, so that later tests in the same process do not read
  // this counter.
  ~SteppingClock() { ostrel::infra::set_clock_for_tests({}); }
};

// Gives a session folder with an existing "sub", and a folder outside it to serve as an escape
// target. No handle is registered here: "@session" resolves from session_dir alone, which several
// tests rely on.
class PathHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    session = home.path() / "sessions" / "s1";
    outside = home.path() / "outside";
    fs::create_directories(session / "sub");
    fs::create_directories(outside);
    state.id = "s1";
    state.session_dir = session;
  }

  // Builds an entry that is durable unless the last argument says it expires; expiring entries are
  // left out of the upload limit and go at clear_expiring_path_handles.
  PathHandleEntry entry(const fs::path& root, PathHandleKind kind, bool readable, bool writable,
                        bool expires = false) {
    return PathHandleEntry{root, kind, readable, writable, expires};
  }

  ostrel::test::TempHome home;
  fs::path session;
  fs::path outside;
  SessionState state;
};

// The split is at the first slash, and both halves are trimmed. An empty suffix comes back as
// nullopt, so "@session/" and "@session" parse alike. A handle that is a bare "@" after trimming
// is refused.
TEST_F(PathHandles, ParsesReferences) {
  EXPECT_EQ(*parse_handle_ref("@session"), (ParsedHandleRef{"@session", std::nullopt}));
  EXPECT_EQ(*parse_handle_ref("@session/"), (ParsedHandleRef{"@session", std::nullopt}));
  EXPECT_EQ(*parse_handle_ref("  @session  /  a/b  "), (ParsedHandleRef{"@session", "a/b"}));
  EXPECT_EQ(parse_handle_ref(" nope ").error(),
            "PATH_HANDLE_REQUIRED: expected handle reference like '@session/...', got 'nope'");
  // This error quotes the whole reference, blank included, while the one above quotes the trimmed
  // text.
  EXPECT_EQ(parse_handle_ref("@ /x").error(), "PATH_HANDLE_REQUIRED: invalid handle '@ /x'");
}

// Both slash and backslash separate components; each is trimmed, and "." is dropped. In "./ a
// /./b" just a and b remain.
TEST_F(PathHandles, ValidatesSuffixes) {
  EXPECT_EQ(validate_handle_suffix("./ a /./b").value(), fs::path("a") / "b");
  EXPECT_EQ(validate_handle_suffix("a\\b").value(), fs::path("a") / "b");
  // A component is refused when it is exactly "..", so names that merely begin with dots, or hold
  // inner blanks, pass unchanged.
  EXPECT_EQ(validate_handle_suffix("..x/.../a b").value(), fs::path("..x") / "..." / "a b");
  // Nothing is left after dropping ".", and the empty path stands for the root itself.
  EXPECT_EQ(validate_handle_suffix(" . ").value(), fs::path());
  // The backslash counts as a leading separator, which makes the suffix absolute. The message
  // still quotes the text as it was given.
  EXPECT_EQ(validate_handle_suffix("\\etc").error(),
            "PATH_HANDLE_SCOPE_VIOLATION: handle suffix '\\etc' cannot be absolute");
  // Components must be trimmed before the comparison with "..", or the padded form would slip past
  // it.
  EXPECT_EQ(validate_handle_suffix("a/ .. /b").error(),
            "PATH_HANDLE_SCOPE_VIOLATION: handle suffix 'a/ .. /b' cannot use '..'");
  // The explicit length keeps the NUL inside the string; built from the literal alone it would end
  // at "a" and be a valid suffix. Only the start of the message is compared, since the quoted
  // suffix holds the NUL.
  EXPECT_TRUE(validate_handle_suffix(std::string("a\0b", 3)).error().starts_with(
      "PATH_HANDLE_SCOPE_VIOLATION: handle suffix 'a"));
}

// Runs references through the full path from parsing to the joined result. Targets need not exist:
// "@session/sub/new/deeper.txt" and "@folder:docs/2024/a.md" resolve although nothing was created
// there.
TEST_F(PathHandles, ResolvesTableOfReferences) {
  fs::path upload = home.path() / "uploads" / "report.pdf";
  // The upload's root is a regular file, unlike the folders below; "@upload:a" resolves to it, but
  // any suffix after it is an error.
  touch(upload);
  fs::path docs = home.path() / "docs";
  fs::path skill_source = home.path() / "skills" / "pdf";
  fs::path drop = home.path() / "drop";
  for (const auto& dir : {docs, skill_source, drop}) fs::create_directories(dir);
  register_path_handle(state, "@upload:a", entry(upload, PathHandleKind::upload, true, false));
  register_path_handle(state, "@folder:docs", entry(docs, PathHandleKind::mounted_folder, true, false));
  register_path_handle(state, "@skillfs:pdf", entry(skill_source, PathHandleKind::skill, true, false));
  // Write-only, so the "@drop/out.txt" row shows that write permission does not depend on read
  // permission.
  register_path_handle(state, "@drop", entry(drop, PathHandleKind::persistent_file, false, true));

  auto R = FsPathIntent::read;
  auto W = FsPathIntent::write;
  struct Case {
    std::string reference;
    FsPathIntent intent;
    // Holds a value when resolving must succeed; with nullopt the error text is compared instead.
    std::optional<fs::path> path;  // expected path, or
    std::string error;             // expected error text
  };
  // Handles match without regard to case, so "@SESSION" finds the session. "@session//etc/passwd"
  // is cut at its first slash, which leaves "/etc/passwd" as an absolute suffix. The "@skill:"
  // rows have an error of their own that names the "@skillfs:" form, with a placeholder when the
  // skill name is empty.
  const std::vector<Case> cases = {
      {"@session", R, session, ""},
      {"@session", W, session, ""},
      {"  @SESSION  ", W, session, ""},
      {"@Session/ a / . /b ", R, session / "a" / "b", ""},
      {"@session/.", R, session, ""},
      {"@session/a\\b", W, session / "a" / "b", ""},
      {"@session/sub/new/deeper.txt", W, session / "sub" / "new" / "deeper.txt", ""},
      {"@session/..x/...", R, session / "..x" / "...", ""},
      {"@session/a/../b", R, std::nullopt,
       "PATH_HANDLE_SCOPE_VIOLATION: handle suffix 'a/../b' cannot use '..'"},
      {"@session/..", W, std::nullopt, "PATH_HANDLE_SCOPE_VIOLATION: handle suffix '..' cannot use '..'"},
      {"@session//etc/passwd", R, std::nullopt,
       "PATH_HANDLE_SCOPE_VIOLATION: handle suffix '/etc/passwd' cannot be absolute"},
      {"@session/\\etc", R, std::nullopt, "PATH_HANDLE_SCOPE_VIOLATION: handle suffix '\\etc' cannot be absolute"},
      {"session/a", R, std::nullopt,
       "PATH_HANDLE_REQUIRED: expected handle reference like '@session/...', got 'session/a'"},
      {"   ", R, std::nullopt, "PATH_HANDLE_REQUIRED: expected handle reference like '@session/...', got ''"},
      {"@/a", R, std::nullopt, "PATH_HANDLE_REQUIRED: invalid handle '@/a'"},
      {"@skill:pdf/x", R, std::nullopt,
       "SKILL_MENTION_PATH_HANDLE_MISUSE: '@skill:pdf' is a skill mention token, not a file handle. "
       "Use '@skillfs:pdf/...' for a specific loaded skill source."},
      {"@skill:", R, std::nullopt,
       "SKILL_MENTION_PATH_HANDLE_MISUSE: '@skill:' is a skill mention token, not a file handle. "
       "Use '@skillfs:<skill-name>/...' for a specific loaded skill source."},
      {"@upload:a", R, upload, ""},
      {"@upload:a/x", R, std::nullopt,
       "PATH_HANDLE_SCOPE_VIOLATION: handle '@upload:a' points to file and cannot take suffix 'x'"},
      {"@folder:docs/2024/a.md", R, docs / "2024" / "a.md", ""},
      {"@skillfs:pdf/SKILL.md", R, skill_source / "SKILL.md", ""},
      {"@drop/out.txt", W, drop / "out.txt", ""},
  };
  for (const auto& c : cases) {
    // Adds the reference to any failure message, since the rows share the same assertions.
    SCOPED_TRACE(c.reference);
    auto resolved = resolve_handle_ref(state, c.reference, c.intent);
    if (c.path) {
      ASSERT_TRUE(resolved) << resolved.error();
      EXPECT_EQ(*resolved, *c.path);
    } else {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error(), c.error);
    }
  }
}

// Unknown handles and refused intents give JSON text instead of a plain message. The first three
// checks compare it whole, so key order, hints and null values are part of the contract; the rows
// after them compare the fields that vary.
TEST_F(PathHandles, StructuredErrorsForUnknownHandlesAndWrongIntents) {
  fs::path skill_source = home.path() / "skills" / "pdf";
  fs::path upload = home.path() / "u.txt";
  fs::create_directories(skill_source);
  touch(upload);
  register_path_handle(state, "@skillfs:pdf", entry(skill_source, PathHandleKind::skill, true, false));
  register_path_handle(state, "@upload:u", entry(upload, PathHandleKind::upload, true, false));
  register_path_handle(state, "@drop", entry(home.path(), PathHandleKind::persistent_file, false, true));

  // Returns an empty string after recording the failure if resolving succeeds by mistake, because
  // error() may not be called on a result that holds a value.
  auto error_of = [&](std::string_view reference, FsPathIntent intent) {
    auto resolved = resolve_handle_ref(state, reference, intent);
    EXPECT_FALSE(resolved);
    return resolved ? std::string() : resolved.error();
  };
  // Tool handles have their own wording for a missing entry. The handle is quoted without its
  // suffix: "@tool:c1:out/x" is reported as "@tool:c1:out".
  EXPECT_EQ(error_of("@tool:c1:out/x", FsPathIntent::read),
            R"({"error":"PATH_HANDLE_NOT_FOUND","error_code":"PATH_HANDLE_NOT_FOUND",)"
            R"("hint":"Only handles explicitly listed in path_handles are valid.",)"
            R"("message":"handle '@tool:c1:out' was never published by a prior tool result",)"
            R"("requested_handle":"@tool:c1:out","requested_intent":"read","retryable":false,)"
            R"("suggested_read_ref":null,"suggested_write_ref":null})");
  // A skill source refuses writing but still offers its own handle for reading and the session
  // folder for writing.
  EXPECT_EQ(error_of("@skillfs:pdf/x", FsPathIntent::write),
            R"({"error":"PATH_HANDLE_INTENT_MISMATCH","error_code":"PATH_HANDLE_INTENT_MISMATCH",)"
            R"("hint":"Skill source handles are read-only. Read skill source via '@skillfs:<name>/...'; )"
            R"(write session files under '@session/...' or a listed writable skill workspace )"
            R"('@skillws:<name>/...'. To modify the skill source itself, use skills.update with files[].",)"
            R"("message":"handle '@skillfs:pdf' does not permit write","requested_handle":"@skillfs:pdf",)"
            R"("requested_intent":"write","retryable":false,"suggested_read_ref":"@skillfs:pdf/...",)"
            R"("suggested_write_ref":"@session/..."})");
  // For an upload there is no better handle to offer, so both suggestions are null and the hint is
  // the general one.
  EXPECT_EQ(error_of("@upload:u", FsPathIntent::write),
            R"({"error":"PATH_HANDLE_INTENT_MISMATCH","error_code":"PATH_HANDLE_INTENT_MISMATCH",)"
            R"("hint":"Use the handle only for intents explicitly permitted by its published contract.",)"
            R"("message":"handle '@upload:u' does not permit write","requested_handle":"@upload:u",)"
            R"("requested_intent":"write","retryable":false,"suggested_read_ref":null,"suggested_write_ref":null})");

  // The remaining rows, by their distinguishing fields.
  struct Row {
    std::string reference;
    FsPathIntent intent;
    std::string code, message, hint_start;
    // JSON values rather than strings, so that a row can expect either a reference or null.
    ostrel::infra::OrderedJson read_ref, write_ref;
  };
  const std::string not_registered = "is not registered for current turn/session";
  // The suggestions depend on the handle's family: a named one is echoed, as in
  // "@skillfs:other/...", an unnamed one gets the "<name>" placeholder, and an unrelated one such
  // as "@image:abc" gets null. "@drop" is registered, so its row reaches the intent check and not
  // the lookup error.
  const std::vector<Row> rows = {
      {"@skill", FsPathIntent::read, "PATH_HANDLE_NOT_FOUND", "handle '@skill' " + not_registered,
       "Use '@skillfs:<name>/...' for a specific", "@skillfs:<name>/...", "@session/..."},
      {"@skillfs:other/a", FsPathIntent::read, "PATH_HANDLE_NOT_FOUND",
       "handle '@skillfs:other' " + not_registered, "Load the skill first", "@skillfs:other/...",
       "@session/..."},
      {"@skillws:foo", FsPathIntent::write, "PATH_HANDLE_NOT_FOUND", "handle '@skillws:foo' " + not_registered,
       "Use this named skill workspace only", "@skillws:foo/...", "@session/..."},
      {"@skill_workspace/x", FsPathIntent::write, "PATH_HANDLE_NOT_FOUND",
       "handle '@skill_workspace' " + not_registered, "Use '@skillws:<name>/...' only when",
       "@skillws:<name>/...", "@session/..."},
      {"@image:abc", FsPathIntent::read, "PATH_HANDLE_NOT_FOUND", "handle '@image:abc' " + not_registered,
       "Only handles explicitly listed", nullptr, nullptr},
      {"@drop/x", FsPathIntent::read, "PATH_HANDLE_INTENT_MISMATCH", "handle '@drop' does not permit read",
       "Use the handle only for intents", nullptr, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reference);
    auto json = ostrel::infra::ordered_json_parse(error_of(row.reference, row.intent));
    // The parse result is dereferenced below, so a text that is not JSON has to end the test here.
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["error"], row.code);
    EXPECT_EQ((*json)["error_code"], row.code);
    EXPECT_EQ((*json)["message"], row.message);
    EXPECT_TRUE((*json)["hint"].get<std::string>().starts_with(row.hint_start));
    EXPECT_EQ((*json)["requested_intent"], row.intent == FsPathIntent::read ? "read" : "write");
    EXPECT_EQ((*json)["retryable"], false);
    EXPECT_EQ((*json)["suggested_read_ref"], row.read_ref);
    EXPECT_EQ((*json)["suggested_write_ref"], row.write_ref);
  }
}

// A link is judged by where it finally leads, whether or not the target exists. Links that stay
// inside the root are allowed.
TEST_F(PathHandles, SymbolicLinksCannotLeadOutOfTheRoot) {
  fs::create_directory_symlink(outside, session / "out_dir");
  // exists() is false for a dangling link, so a check that just climbed to the nearest existing
  // folder would stop at the session and accept it, and a write would then create the file
  // outside. The link's own target has to be followed.
  fs::create_symlink(outside / "new.txt", session / "dangling_out");  // target does not exist
  fs::create_directory_symlink(session / "sub", session / "inner");
  fs::create_symlink(session / "sub" / "later.txt", session / "dangling_in");
  // A relative target counts from the link's folder, so this leads through session/dangling_out to
  // outside/new.txt: two hops, the last one missing.
  fs::create_symlink("dangling_out", session / "chain");  // a relative link to a dangling link

  struct Case {
    std::string reference;
    FsPathIntent intent;
    bool allowed;
  };
  // "dangling_in" and "dangling_out" are both links to missing files; just the place of the target
  // decides between them. The last row has missing folders but no link and is allowed.
  const std::vector<Case> cases = {
      {"@session/out_dir", FsPathIntent::read, false},
      {"@session/out_dir/x.txt", FsPathIntent::write, false},
      {"@session/dangling_out", FsPathIntent::write, false},
      {"@session/chain", FsPathIntent::write, false},
      {"@session/dangling_out/deeper", FsPathIntent::read, false},
      {"@session/inner/new.txt", FsPathIntent::write, true},
      {"@session/dangling_in", FsPathIntent::write, true},
      {"@session/sub/missing/new.txt", FsPathIntent::write, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    auto resolved = resolve_handle_ref(state, c.reference, c.intent);
    // On failure prints the path that was wrongly accepted or the error that was wrongly given.
    EXPECT_EQ(resolved.has_value(), c.allowed) << (resolved ? resolved->string() : resolved.error());
  }
  // The message shows the joined path and the root as registered, not the folder the link leads
  // to.
  auto escaped = resolve_handle_ref(state, "@session/out_dir/x.txt", FsPathIntent::write);
  EXPECT_EQ(escaped.error(),
            fmt::format("PATH_HANDLE_SCOPE_VIOLATION: resolved write path '{}' escapes handle root '{}' for "
                        "'@session'",
                        (session / "out_dir" / "x.txt").string(), session.string()));

  // The same inside a mounted folder.
  fs::path mount = home.path() / "mount";
  fs::create_directories(mount);
  fs::create_directory_symlink(outside, mount / "link");
  // The mount permits both intents, so the refusal below can come from the root check alone. The
  // message names the intent, here "read path" where the one above says "write path".
  register_path_handle(state, "@folder:m", entry(mount, PathHandleKind::mounted_folder, true, true));
  auto through_mount = resolve_handle_ref(state, "@folder:m/link/a.txt", FsPathIntent::read);
  EXPECT_EQ(through_mount.error(),
            fmt::format("PATH_HANDLE_SCOPE_VIOLATION: resolved read path '{}' escapes handle root '{}' for "
                        "'@folder:m'",
                        (mount / "link" / "a.txt").string(), mount.string()));
}

// Climbs from the given path until a part of it resolves: for session/sub/a/b, both b and a are
// missing, so sub is the answer. Expected values go through fs::canonical because the temporary
// home may itself lie behind a link.
TEST_F(PathHandles, NearestExistingAncestor) {
  EXPECT_EQ(*canonicalize_existing_ancestor(session / "sub" / "a" / "b"), fs::canonical(session / "sub"));
  EXPECT_EQ(*canonicalize_existing_ancestor(session), fs::canonical(session));
  // A relative path with no existing part is an error; the walk does not fall back to the current
  // folder.
  EXPECT_EQ(canonicalize_existing_ancestor("no-such-folder-xyz/a").error(),
            "PATH_HANDLE_SCOPE_VIOLATION: could not resolve any existing ancestor for 'no-such-folder-xyz/a'");
  // Two links pointing at each other never resolve; the walk ends at their folder.
  fs::create_symlink(session / "loop_b", session / "loop_a");
  fs::create_symlink(session / "loop_a", session / "loop_b");
  auto looped = canonicalize_existing_ancestor(session / "loop_a" / "x");
  ASSERT_TRUE(looped) << looped.error();
  EXPECT_EQ(*looped, fs::canonical(session));
}

// Several roots cover the same paths here, to settle which handle is shown to the user.
TEST_F(PathHandles, RelativePositionAndUserVisibleReferences) {
  // This mount lies inside the session folder, so "@session" and "@folder:data" both cover x.csv;
  // the session's form is the expected one.
  fs::path inner_mount = session / "data";
  fs::path outer_mount = home.path() / "projects";
  fs::create_directories(inner_mount);
  fs::create_directories(outer_mount / "src");
  fs::path upload = home.path() / "up.txt";
  touch(upload);
  register_path_handle(state, "@folder:data", entry(inner_mount, PathHandleKind::mounted_folder, true, true));
  register_path_handle(state, "@folder:projects", entry(outer_mount, PathHandleKind::mounted_folder, true, true));
  register_path_handle(state, "@upload:u", entry(upload, PathHandleKind::upload, true, false));
  // Shares its root with "@folder:projects", yet main.py below must be shown through the folder
  // handle.
  register_path_handle(state, "@tool:c:o", entry(outer_mount, PathHandleKind::tool_output, true, false));

  EXPECT_EQ(canonical_user_visible_ref_for_path(state, session / "a" / "b.txt"), "@session/a/b.txt");
  EXPECT_EQ(canonical_user_visible_ref_for_path(state, inner_mount / "x.csv"), "@session/data/x.csv");
  EXPECT_EQ(canonical_user_visible_ref_for_path(state, outer_mount / "src" / "main.py"),
            "@folder:projects/src/main.py");
  // A path equal to a root gives the bare handle, without a slash or suffix, for an upload as for
  // the session.
  EXPECT_EQ(canonical_user_visible_ref_for_path(state, upload), "@upload:u");
  EXPECT_EQ(canonical_user_visible_ref_for_path(state, session), "@session");
  // Under no registered root there is no reference at all, and the caller gets nullopt.
  EXPECT_EQ(canonical_user_visible_ref_for_path(state, outside / "x"), std::nullopt);

  EXPECT_EQ(relative_path_within_handle_root(session / "a" / "b", session), fs::path("a") / "b");
  // Through a link: the canonical route gives the position of the existing ancestor.
  fs::create_directory_symlink(session, home.path() / "alias");
  // "new" does not exist, so it is missing from the result: the nearest existing ancestor is
  // alias/sub, which is session/sub, and its position is "sub".
  EXPECT_EQ(relative_path_within_handle_root(home.path() / "alias" / "sub" / "new", session), fs::path("sub"));
  EXPECT_EQ(relative_path_within_handle_root(outside, session), std::nullopt);
}

// Follows one upload through its life: refused tokens, first registration, a metadata update and
// removal.
TEST_F(PathHandles, RegistrationGuardsAndMetadata) {
  SteppingClock clock(1'000);
  fs::path file = home.path() / "f.txt";
  touch(file);
  // A blank token, one with a leading blank and one without "@" are dropped silently. Single
  // registration does not trim, unlike the batch form further down.
  register_path_handle(state, "  ", entry(file, PathHandleKind::upload, true, false));
  register_path_handle(state, " @upload:x", entry(file, PathHandleKind::upload, true, false));
  register_path_handle(state, "upload:x", entry(file, PathHandleKind::upload, true, false));
  EXPECT_TRUE(state.path_handles.empty());

  register_path_handle(state, "@upload:x", entry(file, PathHandleKind::upload, true, false));
  register_path_handle(state, "@skillfs:a", entry(home.path(), PathHandleKind::skill, true, false));
  // The time is the clock's first value, 1000, so the three refused calls took no reading.
  EXPECT_EQ(active_durable_handle_registered_at_ms(state, "@upload:x"), 1'000u);
  // A skill source is not a durable handle: it is registered but gets neither a time nor a
  // metadata entry.
  EXPECT_EQ(active_durable_handle_registered_at_ms(state, "@skillfs:a"), std::nullopt);
  EXPECT_FALSE(state.path_handle_metadata.contains("@skillfs:a"));

  PathHandleMetadata metadata;
  metadata.mime_type = "text/plain";
  // The metadata passed in sets no time. The update takes over its mime_type but must keep the
  // first registration time, because pruning goes by it and an update would otherwise change the
  // handle's age.
  register_path_handle_metadata(state, "@upload:x", metadata);
  EXPECT_EQ(state.path_handle_metadata.at("@upload:x").registered_at_ms, 1'000u);  // kept
  EXPECT_EQ(state.path_handle_metadata.at("@upload:x").mime_type, "text/plain");

  // Metadata for an unregistered handle is ignored, so the metadata map gains no entry without a
  // handle.
  register_path_handle_metadata(state, "@upload:nobody", metadata);
  EXPECT_FALSE(state.path_handle_metadata.contains("@upload:nobody"));

  // The batch trims its tokens, and one bad token is skipped without stopping the others.
  register_path_handles_batch(state, {{"  @tool:c:a  ", entry(file, PathHandleKind::tool_output, true, false)},
                                      {"bad", entry(file, PathHandleKind::tool_output, true, false)}});
  EXPECT_TRUE(state.path_handles.contains("@tool:c:a"));
  EXPECT_FALSE(state.path_handles.contains("bad"));

  // The result tells whether a handle was there, hence true at first and false on the repeat. The
  // metadata goes together with the handle.
  EXPECT_TRUE(remove_path_handle_and_metadata(state, "@upload:x"));
  EXPECT_FALSE(state.path_handle_metadata.contains("@upload:x"));
  EXPECT_FALSE(remove_path_handle_and_metadata(state, "@upload:x"));
}

// Metadata left without its handle, before, between and after the handles,
// goes at the next registration; the metadata of standing handles stays.
TEST_F(PathHandles, ARegistrationDropsMetadataWithoutAHandle) {
  fs::path file = home.path() / "f.txt";
  touch(file);
  for (const char* handle : {"@tool:b", "@tool:d"})
    register_path_handle(state, handle, entry(file, PathHandleKind::tool_output, true, false));
  // Written straight into the map, since the registration functions would refuse metadata that has
  // no handle.
  for (const char* orphan : {"@tool:a", "@tool:c", "@tool:e", "@tool:f"}) state.path_handle_metadata.insert_or_assign(orphan, {});
  register_path_handle(state, "@tool:g", entry(file, PathHandleKind::tool_output, true, false));
  std::vector<std::string> kept;
  for (const auto& [handle, metadata] : state.path_handle_metadata) kept.push_back(handle);
  // The exact list also shows that the handle just registered keeps its own metadata through the
  // sweep.
  EXPECT_EQ(kept, (std::vector<std::string>{"@tool:b", "@tool:d", "@tool:g"}));
}

// Fills the upload table to its limit of 64 durable entries and then adds one more, so exactly one
// has to go. Protected entries still count towards the limit but are passed over when the oldest
// is chosen.
TEST_F(PathHandles, PrunesUploadsOldestFirstSparingProtectedOnes) {
  SteppingClock clock(10);
  fs::path file = home.path() / "f.txt";
  touch(file);
  // Oldest: @package and a handle of the current turn, never pruned.
  register_path_handle(state, "@package", entry(file, PathHandleKind::upload, true, false));
  register_path_handle(state, "@upload:turn", entry(file, PathHandleKind::upload, true, false));
  // Listing the handle here is what marks it as belonging to the current turn and shields it from
  // pruning.
  state.turn_upload_handles.push_back("@upload:turn");
  // Two with the same time: the token decides.
  PathHandleMetadata same_time;
  same_time.registered_at_ms = 11;
  // Placed directly in the maps, because registering them would read the clock twice and give two
  // different times.
  state.path_handles.insert_or_assign("@upload:b_tie", entry(file, PathHandleKind::upload, true, false));
  state.path_handles.insert_or_assign("@upload:a_tie", entry(file, PathHandleKind::upload, true, false));
  state.path_handle_metadata.insert_or_assign("@upload:b_tie", same_time);
  state.path_handle_metadata.insert_or_assign("@upload:a_tie", same_time);
  // Expiring uploads do not count.
  register_path_handle(state, "@upload:expiring", entry(file, PathHandleKind::upload, true, false, true));
  // Together with @package, the turn's upload and the two tied ones, these 60 make 64 durable
  // uploads. All of them are newer than the tied pair.
  for (int i = 0; i < 60; ++i) {
    register_path_handle(state, fmt::format("@upload:{:03}", i), entry(file, PathHandleKind::upload, true, false));
  }
  ASSERT_EQ(state.path_handles.size(), 65u);  // 64 durable + the expiring one

  // The 65th durable upload. Among the unprotected ones, a_tie and b_tie are oldest with time 11,
  // and the smaller token, "@upload:a_tie", goes first.
  register_path_handle(state, "@upload:new", entry(file, PathHandleKind::upload, true, false));
  EXPECT_FALSE(state.path_handles.contains("@upload:a_tie"));
  EXPECT_TRUE(state.path_handles.contains("@upload:b_tie"));
  EXPECT_TRUE(state.path_handles.contains("@package"));
  EXPECT_TRUE(state.path_handles.contains("@upload:turn"));
  EXPECT_TRUE(state.path_handles.contains("@upload:expiring"));
  EXPECT_FALSE(state.path_handle_metadata.contains("@upload:a_tie"));

  // Ends the turn: expiring handles are removed and the list of the turn's uploads is emptied, so
  // those uploads lose their shield.
  clear_expiring_path_handles(state);
  EXPECT_FALSE(state.path_handles.contains("@upload:expiring"));
  EXPECT_TRUE(state.turn_upload_handles.empty());
}

// A batch may exceed the limit, as pruning never removes what the same call has just added. The
// surplus stays until the next registration.
TEST_F(PathHandles, BatchProtectsItselfAndLaterRegistrationPrunesToTheLimit) {
  SteppingClock clock(100);
  fs::path file = home.path() / "f.txt";
  touch(file);
  std::vector<std::pair<std::string, PathHandleEntry>> batch;
  // The clock steps between entries and the number is padded to three digits, so order by time and
  // order by token agree.
  for (int i = 0; i < 300; ++i) {
    batch.emplace_back(fmt::format("@tool:call:{:03}", i), entry(file, PathHandleKind::tool_output, true, false));
  }
  register_path_handles_batch(state, batch);
  EXPECT_EQ(state.path_handles.size(), 300u);

  // Registering a handle of another kind is enough to prune tool outputs. Of 300, 256 remain: 300
  // - 256 = 44 go, numbers 000 to 043, and the session handle makes 257 entries.
  register_path_handle(state, "@session", entry(session, PathHandleKind::session, true, true));
  EXPECT_EQ(state.path_handles.size(), 257u);
  EXPECT_FALSE(state.path_handles.contains("@tool:call:043"));  // the 44 oldest went
  EXPECT_TRUE(state.path_handles.contains("@tool:call:044"));
  // One less than the handles, because the session handle has no metadata.
  EXPECT_EQ(state.path_handle_metadata.size(), 256u);

  // Persistent files keep 128.
  for (int i = 0; i < 130; ++i) {
    register_path_handle(state, fmt::format("@p:{:03}", i), entry(file, PathHandleKind::persistent_file, true, true));
  }
  std::size_t persistent = 0;
  // The comparison is a bool that adds 0 or 1, so this counts the entries of that kind.
  for (const auto& [token, e] : state.path_handles) persistent += e.kind == PathHandleKind::persistent_file;
  EXPECT_EQ(persistent, 128u);
  EXPECT_FALSE(state.path_handles.contains("@p:001"));
  EXPECT_TRUE(state.path_handles.contains("@p:002"));
}

// Sync makes the table agree with the loaded skills and folder mounts: it adds what is missing,
// drops what no longer has a source and leaves uploads and skill sources alone.
TEST_F(PathHandles, SyncPublishesStandingHandles) {
  fs::path mount_dir = home.path() / "mounted";
  fs::create_directories(mount_dir);
  // Has to exist, because "~/tilde" is published only when it expands to a real folder.
  fs::create_directories(home.path() / "tilde");
  state.skills.loaded_skills = {"pdf", " report "};
  // The first two mounts are published, one after trimming blanks and one after expanding "~". The
  // other three get no handle: a missing folder, a relative path, and a path with a NUL, whose
  // part before the NUL names an existing folder and would pass if it were cut there.
  state.folder_mounts = {
      SessionFolderMount{"docs", "Docs", "  " + mount_dir.string() + " ", false, 1},
      SessionFolderMount{"home", "Home", "~/tilde", true, 1},
      SessionFolderMount{"gone", "Gone", (home.path() / "missing").string(), true, 1},
      SessionFolderMount{"rel", "Rel", "relative/dir", true, 1},
      SessionFolderMount{"nul", "Nul", mount_dir.string() + std::string("\0x", 2), true, 1},
  };
  fs::path file = home.path() / "f.txt";
  touch(file);
  // Entries put in as if left from earlier. "@skill", "@script_dir" and "@skill_workspace" are
  // retired names, and the third has kind upload here, so it must be dropped by its token and not
  // by its kind.
  state.path_handles.insert_or_assign("@skill", entry(home.path(), PathHandleKind::skill, true, false));
  state.path_handles.insert_or_assign("@script_dir", entry(home.path(), PathHandleKind::script_dir, true, false));
  state.path_handles.insert_or_assign("@skill_workspace", entry(home.path(), PathHandleKind::upload, true, false));
  state.path_handles.insert_or_assign("@skillws:stale", entry(home.path(), PathHandleKind::skill_workspace, true, true));
  state.path_handles.insert_or_assign("@folder:old", entry(home.path(), PathHandleKind::mounted_folder, true, true));
  state.path_handles.insert_or_assign("@upload:keep", entry(file, PathHandleKind::upload, true, false));
  state.path_handles.insert_or_assign("@skillfs:pdf", entry(home.path(), PathHandleKind::skill, true, false));
  // Metadata for two handles that sync removes; it has to go with them, which the check for an
  // empty map below confirms.
  state.path_handle_metadata.insert_or_assign("@skill_workspace", PathHandleMetadata{});
  state.path_handle_metadata.insert_or_assign("@folder:old", PathHandleMetadata{});

  sync_session_path_handles(state);

  std::set<std::string> tokens;
  for (const auto& [token, e] : state.path_handles) tokens.insert(token);
  // The exact set is compared, so a leftover handle fails as surely as a missing one. " report "
  // appears trimmed.
  EXPECT_EQ(tokens, (std::set<std::string>{"@folder:docs", "@folder:home", "@session", "@skillfs:pdf",
                                           "@skillws:pdf", "@skillws:report", "@upload:keep"}));
  EXPECT_EQ(state.path_handles.at("@session"), entry(session, PathHandleKind::session, true, true));
  EXPECT_EQ(state.path_handles.at("@skillws:pdf"),
            entry(session / "pdf", PathHandleKind::skill_workspace, true, true));
  // Sync also creates the workspace folder on disk, under the session folder and named after the
  // skill.
  EXPECT_TRUE(fs::is_directory(session / "pdf"));
  // The mount's false flag becomes a handle that can be read but not written.
  EXPECT_EQ(state.path_handles.at("@folder:docs"), entry(mount_dir, PathHandleKind::mounted_folder, true, false));
  EXPECT_EQ(state.path_handles.at("@folder:home").resolved_path, home.path() / "tilde");
  EXPECT_TRUE(state.path_handle_metadata.empty());

  // A skill whose name holds NUL gets no workspace folder.
  state.skills.loaded_skills = {std::string("evil\0/../x", 10)};
  sync_session_path_handles(state);
  EXPECT_FALSE(state.path_handles.contains("@skillws:pdf"));
  for (const auto& [token, e] : state.path_handles) EXPECT_NE(e.kind, PathHandleKind::skill_workspace);
  EXPECT_FALSE(fs::exists(session / "evil"));

  // A removed mount loses its handle on the next sync.
  state.folder_mounts.clear();
  sync_session_path_handles(state);
  EXPECT_FALSE(state.path_handles.contains("@folder:docs"));
}

}  // namespace

namespace {

// The same handles on fresh map lines, so nothing kept from earlier calls
// can answer for them.
SessionState rebuilt(const SessionState& state) {
  SessionState fresh = state;
  // The copy brings along the other fields, such as session_dir and the turn's uploads; both maps
  // are then emptied and refilled entry by entry.
  fresh.path_handles = {};
  fresh.path_handle_metadata = {};
  for (const auto& [token, entry] : state.path_handles) fresh.path_handles.insert_or_assign(token, entry);
  for (const auto& [token, metadata] : state.path_handle_metadata)
    fresh.path_handle_metadata.insert_or_assign(token, metadata);
  return fresh;
}


// A long turn of registrations past the limits, with roots coming and going:
// the visible references and what pruning keeps equal what the same
// handles give on fresh maps at every step.
TEST_F(PathHandles, KeptRootsAndCountsEqualAFreshStateAtEveryStepOfALongTurn) {
  SteppingClock clock(1000);
  const PathHandleKind kinds[] = {PathHandleKind::tool_output, PathHandleKind::upload, PathHandleKind::persistent_file,
                                  PathHandleKind::mounted_folder, PathHandleKind::skill_workspace};
  fs::create_directories(outside / "deep" / "er");
  for (int step = 0; step < 700; ++step) {
    // Tokens repeat after 300 steps, so later rounds replace standing handles or bring back pruned
    // ones. Since 300 is not a multiple of 11, the repeat can also change whether a handle
    // expires: token 0 expires at step 0 but not at step 300.
    const int n = step % 300;
    // Most steps cycle through the first three kinds, which have limits. Each fifth step picks
    // from all five: step 19 gives index 19 / 5 = 3, a mounted folder, and step 24 gives index 4,
    // a skill workspace.
    const PathHandleKind kind = kinds[step % 5 == 4 ? (step / 5) % 5 : step % 3];
    // The mount's root lies inside the workspace's root, so a path under outside/deep can have two
    // candidate roots at once.
    const fs::path where = kind == PathHandleKind::mounted_folder ? outside / "deep"
                           : kind == PathHandleKind::skill_workspace ? outside
                                                                    : outside / fmt::format("f{}", n);
    // Taken before the registration, so that both states go through the same change, one with its
    // history and one without.
    SessionState fresh = rebuilt(state);
    const std::string token = fmt::format("@k:{}", n);
    register_path_handles_batch(state, {{token, entry(where, kind, true, false, step % 11 == 0)}});
    register_path_handles_batch(fresh, {{token, entry(where, kind, true, false, step % 11 == 0)}});
    // Takes out the handle just added, so roots also vanish by direct removal and not by pruning
    // alone.
    if (step % 37 == 0) {
      remove_path_handle_and_metadata(state, token);
      remove_path_handle_and_metadata(fresh, token);
    }
    if (step % 89 == 0) {
      clear_expiring_path_handles(state);
      clear_expiring_path_handles(fresh);
    }
    ASSERT_EQ(state.path_handles, fresh.path_handles) << "step " << step;
    std::vector<std::string> kept_keys, fresh_keys;  // registration times differ by the clock's steps
    for (const auto& item : state.path_handle_metadata) kept_keys.push_back(item.first);
    for (const auto& item : fresh.path_handle_metadata) fresh_keys.push_back(item.first);
    ASSERT_EQ(kept_keys, fresh_keys) << "step " << step;
    // Built after the step's changes, so its answers come from the current handles alone and show
    // up any stale root kept in state.
    const SessionState other = rebuilt(state);
    // One path below the nested roots, one that equals this step's own file root, and one inside
    // the session.
    for (const fs::path& path : {outside / "deep" / "er" / "x", outside / fmt::format("f{}", n), session / "sub"})
      ASSERT_EQ(canonical_user_visible_ref_for_path(state, path), canonical_user_visible_ref_for_path(other, path))
          << "step " << step << " " << path;
  }
  // The extra 200 leaves room for entries outside the three limits, such as expiring handles,
  // mounts and workspaces.
  EXPECT_LE(state.path_handles.size(), kUploadHandleLimit + kPersistentFileHandleLimit + kToolOutputHandleLimit + 200);
}

}  // namespace
