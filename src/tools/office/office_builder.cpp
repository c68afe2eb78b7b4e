/*
 * Runs the two script steps of an Office task: the model-written builder that produces the final
 * file, and the inspection that checks and renders it. Both check the refs, resolve them to paths,
 * find the runtime and the Python interpreter, create the output folders, then start a script
 * whose inputs travel in OFFICE_ environment variables. The builder first waits for an approval
 * decision and is confined when the system gave it; the inspection asks for no approval and is
 * confined wherever the platform can do so. Failures return at once as error texts, and success
 * returns JSON naming the next steps.
 */
#include "tools/office/office_builder.hpp"

#include <system_error>

#include <fmt/core.h>

#include "infra/files/confined_folders.hpp"
#include "infra/files/path_status.hpp"
#include "infra/process/landlock_confinement.hpp"
#include "infra/process/private_namespaces.hpp"
#include "infra/text/utf8.hpp"
#include "tools/exec/exec_review_scope.hpp"
#include "tools/exec/unattended_confinement.hpp"
#include "tools/exec/policy/exec_remember_option.hpp"
#include "tools/local_action_review/script_inspection.hpp"
#include "tools/office/office_checks.hpp"
#include "tools/office/office_command.hpp"
#include "tools/office/office_refs.hpp"
#include "tools/office/office_runtime.hpp"
#include "tools/python/python_run_policy.hpp"

namespace fs = std::filesystem;

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::string_view kWorkspaceHint = "Use the workspace_ref returned by office plan_workspace.";

std::string path_value(const fs::path& path) { return infra::path_text(path); }

// Creates the folders in order with their parents; the first that fails is returned with its reason.
std::optional<std::pair<fs::path, std::string>> create_folders(const fs::path& workspace,
                                                               std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    const fs::path folder = workspace / name;
    // Folders made before the failing one stay in place; the caller gets the failing path so that
    // its error can name it.
    if (auto made = infra::create_folders(folder); !made) return std::pair(folder, infra::file_error_text(made.error()));
  }
  return std::nullopt;
}

// Describes the pending run for the approval step. The location flag compares the builder's path
// with the canonicalized session folder as the single root, so it tells where the script lies and
// nothing about what the script does.
Json builder_proposal(const OfficeToolArgs& args, OfficeArtifactType type, const std::string& builder_ref,
                      const std::string& workspace_ref, const fs::path& builder_path, const fs::path& session_dir) {
  const std::vector<std::string> roots = {path_value(canonicalize_exec_review_scope_path(session_dir))};
  (void)args;
  return Json{
      {"action", "run_builder"},
      {"artifact_type", office_artifact_extension(type)},
      {"builder_ref", builder_ref},
      {"operation_class", "script_exec"},
      {"runtime_scope", "office_runtime_oss"},
      {"script_location_trusted", exec_review_candidate_is_within_scope(builder_path, roots)},
      {"summary", fmt::format("Run the Office builder {} with the bundled Office runtime.", builder_ref)},
      {"workspace_ref", workspace_ref},
  };
}

// Holds the fields both actions return; each caller adds its own sections to the object
// afterwards.
Json common_result(std::string_view status, OfficeArtifactType type, const std::string& workspace_ref,
                   const OfficeOssRuntimePaths& runtime, const OfficePythonCommand& python,
                   std::string_view python_version) {
  return Json{
      {"status", status},
      {"artifact_type", office_artifact_extension(type)},
      {"skill", office_artifact_skill(type)},
      {"workspace_ref", workspace_ref},
      {"runtime", runtime_json(runtime, type, python_version)},
      {"python", python_runtime_json(python)},
  };
}

// The runtime's scripts and the interpreter's installation (a venv and the
// Python it was made from), which a confined script runs from.
std::vector<fs::path> script_folders(const OfficeOssRuntimePaths& runtime, const OfficePythonCommand& python) {
  // Both runs use this list, so the folder of run_builder is granted to the inspection run as
  // well.
  std::vector<fs::path> runnable{runtime.run_builder.parent_path()};
  std::error_code ec;
  // A bare command such as `python3` has no folder to derive and adds nothing. For
  // /venv/bin/python3, two steps up give /venv; if that file links to /opt/py/bin/python3, the
  // canonical path adds /opt/py too. When the link cannot be resolved, just the first folder is
  // listed.
  if (fs::path interpreter(python.command); interpreter.is_absolute()) {
    runnable.push_back(interpreter.parent_path().parent_path());
    if (auto target = infra::canonical_path(interpreter, ec); !ec) runnable.push_back(target.parent_path().parent_path());
  }
  return runnable;
}

// The folder lies where its path says below the workspace: no link on the way
// leads the walls' grant of it elsewhere.
bool reached_without_links(const fs::path& workspace, const fs::path& folder) {
  // The real workspace path is the base of the comparison, so the workspace itself may be reached
  // through a link. With a real workspace /s/w and the folder `final` below it, the answer is true
  // while the folder resolves to /s/w/final and false once it links to /tmp/x. A path that cannot
  // be resolved counts as false.
  std::error_code workspace_error, folder_error;
  const fs::path real_workspace = infra::canonical_path(workspace, workspace_error);
  const fs::path real_folder = infra::canonical_path(folder, folder_error);
  return !workspace_error && !folder_error &&
         real_folder == (real_workspace / folder.lexically_relative(workspace)).lexically_normal();
}

// Must run after the command's own environment is filled: the run's variables are laid over it,
// and a name present in both takes the run's value.
void walls_for(OfficeCommand& command, const UnattendedRun& run) {
  command.confinement = run.confinement;
  for (auto& [name, value] : run.environment()) command.office_environment[name] = value;
}

}  // namespace

// Sorts a failed builder by the exception names Python prints to stderr. It is a plain substring
// search, so an ImportError raised by a package that is installed also counts as a missing
// dependency. ModuleNotFoundError is searched for separately because its text does not contain
// "ImportError". Other output, an empty one included, is put down to the builder.
OfficeFailureClass classify_builder_failure(std::string_view stderr_text) {
  if (stderr_text.find("ModuleNotFoundError") != std::string_view::npos ||
      stderr_text.find("ImportError") != std::string_view::npos) {
    return {"OFFICE_OSS_DEPENDENCY_MISSING",
            "Run runtime.apply_sync for the session with the Office dependencies, or set OSTREL_OFFICE_OSS_PYTHON to "
            "a Python that has the required packages."};
  }
  return {"OFFICE_BUILDER_FAILED", "Edit the builder and rerun run_builder; do not patch generated final files manually."};
}

// The checks of refs, runtime and interpreter all come before the approval question, so no one is
// asked about a run that one of them would stop. A returned value is either the build result or
// the refusal JSON of the approval step; the error side holds the failures.
std::expected<Json, std::string> run_builder(const std::optional<fs::path>& resource_dir, const fs::path& session_dir,
                                             const OfficeToolArgs& args, OfficeArtifactType type,
                                             std::string_view python_version, const OfficeCallOptions& options) {
  constexpr std::string_view code = "OFFICE_BUILDER_REF_INVALID";
  const std::string action(infra::trim_whitespace(args.action));
  auto workspace_ref = required_ref(args.workspace_ref, "workspace_ref", action, type);
  if (!workspace_ref) return std::unexpected(workspace_ref.error());
  auto builder_ref = required_ref(args.builder_ref, "builder_ref", action, type);
  if (!builder_ref) return std::unexpected(builder_ref.error());
  const OfficeErrorContext context{.action = action, .type = type, .workspace_ref = *workspace_ref};

  if (auto under = ensure_ref_contains_segment(*builder_ref, "builder", code, action, type, context.workspace_ref);
      !under)
    return std::unexpected(under.error());
  auto workspace = resolve_session_ref(session_dir, *workspace_ref, code, action, type, context.workspace_ref,
                                       kWorkspaceHint);
  if (!workspace) return std::unexpected(workspace.error());
  auto builder = resolve_session_ref(session_dir, *builder_ref, code, action, type, context.workspace_ref,
                                     "Builder refs must use @session/... and stay under the planned builder/ directory.");
  if (!builder) return std::unexpected(builder.error());
  // The segment check above sees the ref's text alone. This one compares the resolved file with
  // the builder folder of the given workspace, so that a ref such as @session/b/builder/x.py does
  // not pass for workspace @session/a.
  if (auto inside = ensure_workspace_subpath(*builder, *workspace, "builder", code, action, type,
                                             context.workspace_ref);
      !inside)
    return std::unexpected(inside.error());
  if (auto regular = ensure_regular_file(*builder, context); !regular) return std::unexpected(regular.error());

  auto runtime = resolve_office_oss_runtime(resource_dir, context);
  if (!runtime) return std::unexpected(runtime.error());
  auto python = resolve_office_python_command(session_dir, context);
  if (!python) return std::unexpected(python.error());
  // Made before the approval question, so a refused run leaves these folders behind.
  if (auto failed = create_folders(*workspace, {"qa", "final", "preview", "layout"})) {
    return std::unexpected(office_error(context, "OFFICE_BUILDER_FAILED", failed->first,
                                        "Failed to prepare Office workspace directory: " + failed->second,
                                        "Check workspace permissions and rerun run_builder."));
  }

  // The builder is model-written code: it runs only once the approval road allows it.
  if (!options.approve_builder_run) return std::unexpected(std::string("The Office builder run has no approval road."));
  // The inspection callback below captures this by value and so carries its own copy of the path,
  // independent of this function's locals.
  const fs::path builder_path = *builder;
  // One option fills both remember fields, so the two approval ways offer the same thing to
  // remember.
  const auto remember = build_local_code_execution_session_remember_option();
  // The key joins the tool call's id to a fixed suffix: call `c1` asks under
  // `c1::office::run_builder`, and calls with different ids get different keys. The script
  // inspection is handed over as a callback, so the script is scanned when the approval side calls
  // it, not here.
  ExecRunApprovalRequest approval{
      .approval_key = options.tool_call_id + "::office::run_builder",
      .tool_name = "office",
      .action = "run_builder",
      .question = fmt::format("Allow Ostrel to run the Office builder {}?", *builder_ref),
      .proposal = builder_proposal(args, type, *builder_ref, *workspace_ref, builder_path, session_dir),
      .run_remember_option = remember,
      .auto_review_remember_option = remember,
      .attach_script_inspection =
          [builder_path](Json proposal) {
            auto inspection = inspect_script_for_review(builder_path);
            // A builder without a script extension is still reported as not inspected.
            if (!inspection) inspection = std::unexpected(std::string("not a script file the review can scan"));
            // A failed inspection is attached like a successful one, so the approval sees that the
            // scan gave nothing instead of the question being dropped.
            return attach_python_script_inspection(std::move(proposal), builder_path, inspection);
          },
  };
  auto decision = options.approve_builder_run(approval);
  if (!decision) return std::unexpected(decision.error());
  // A refusal comes back as an ordinary result, not as an error. Past this line the decision has
  // to hold the approver, because std::get below throws on any other content.
  if (auto* refusal = std::get_if<Json>(&*decision)) return std::move(*refusal);

  // Python starts the runtime's own run_builder script. The model's builder is no argument; it
  // reaches that script as OFFICE_BUILDER_PATH.
  OfficeCommand command{
      .program = python->command,
      .arguments = {path_value(runtime->run_builder)},
      .working_dir = *workspace,
      .office_environment = {{"OFFICE_WORKSPACE_DIR", path_value(*workspace)},
                             {"OFFICE_BUILDER_PATH", path_value(builder_path)},
                             {"OFFICE_FINAL_DIR", path_value(*workspace / "final")},
                             {"OFFICE_QA_DIR", path_value(*workspace / "qa")},
                             {"OFFICE_PREVIEW_DIR", path_value(*workspace / "preview")},
                             {"OFFICE_LAYOUT_DIR", path_value(*workspace / "layout")},
                             {"OFFICE_ARTIFACT_TYPE", std::string(office_artifact_extension(type))}},
  };
  // Approved without the user: the builder runs inside the session's walls.
  std::optional<UnattendedRun> unattended;
  if (std::get<RunApprover>(*decision) == RunApprover::system) {
    auto prepared = prepare_unattended_run_in(session_dir, script_folders(*runtime, *python));
    // When the walls cannot be prepared the call ends here; the builder is never started without
    // them on a system approval. A run the user approved skips this block and gets no confinement
    // from it.
    if (!prepared) return std::unexpected(prepared.error());
    // Held in the variable outside this block, so the run object lives until the command has
    // ended.
    unattended = std::move(*prepared);
    walls_for(command, *unattended);
  }
  auto output = run_office_command(command, context, runtime->run_builder, options.stop);
  // An error here comes from the runner itself; a builder that ran and failed arrives as output
  // and is handled next.
  if (!output) return std::unexpected(output.error());
  if (!output->succeeded()) {
    // Classified on the full stderr, because the cut made for the message could drop the
    // exception's name.
    const OfficeFailureClass failure = classify_builder_failure(output->stderr_text);
    return std::unexpected(office_error(context, failure.error_code, builder_path,
                                        fmt::format("Builder exited with status {}. stderr: {}",
                                                    office_exit_status_text(output->status),
                                                    truncate_stderr(output->stderr_text, 1200)),
                                        failure.repair_hint));
  }

  Json result = common_result("builder_succeeded", type, *workspace_ref, *runtime, *python, python_version);
  result["builder"] = Json{{"ref", *builder_ref}};
  // The manifest ref is formed from the workspace ref and not looked up on disk here; the final
  // file is checked later by render_inspect.
  result["build"] = Json{{"manifest_ref", ref_child(*workspace_ref, {"qa", "build-manifest.json"})},
                         {"stdout", truncate_output(output->stdout_text, 2000)},
                         {"stderr", truncate_stderr(output->stderr_text, 2000)}};
  result["next_steps"] = {"Call office action=\"render_inspect\" for the generated final Office file.",
                          "If QA fails, edit the builder and rerun run_builder."};
  return result;
}

// Takes the same course as run_builder, with the final file in place of the builder and no
// approval, since the script started comes from the runtime and not from the model. The
// confinement has three outcomes: walls with the office suite running, walls with the suite
// skipped, or no walls and the suite skipped.
std::expected<Json, std::string> render_inspect(const std::optional<fs::path>& resource_dir,
                                                const fs::path& session_dir, const OfficeToolArgs& args,
                                                OfficeArtifactType type, std::string_view python_version,
                                                const OfficeCallOptions& options) {
  const std::string action(infra::trim_whitespace(args.action));
  auto workspace_ref = required_ref(args.workspace_ref, "workspace_ref", action, type);
  if (!workspace_ref) return std::unexpected(workspace_ref.error());
  auto final_ref = required_ref(args.final_ref, "final_ref", action, type);
  if (!final_ref) return std::unexpected(final_ref.error());
  const OfficeErrorContext context{.action = action, .type = type, .workspace_ref = *workspace_ref};
  // Problems with the final file's ref carry this code, while a workspace ref that does not
  // resolve reports OFFICE_INSPECT_FAILED, which shows the caller which argument to correct.
  constexpr std::string_view final_code = "OFFICE_FINAL_INVALID";

  if (auto under = ensure_ref_contains_segment(*final_ref, "final", final_code, action, type, context.workspace_ref);
      !under)
    return std::unexpected(under.error());
  auto workspace = resolve_session_ref(session_dir, *workspace_ref, "OFFICE_INSPECT_FAILED", action, type,
                                       context.workspace_ref, kWorkspaceHint);
  if (!workspace) return std::unexpected(workspace.error());
  auto final_path = resolve_session_ref(session_dir, *final_ref, final_code, action, type, context.workspace_ref,
                                        "Use a final_ref under the planned final/ directory.");
  if (!final_path) return std::unexpected(final_path.error());
  if (auto inside = ensure_workspace_subpath(*final_path, *workspace, "final", final_code, action, type,
                                             context.workspace_ref);
      !inside)
    return std::unexpected(inside.error());
  if (auto file = ensure_final_file(*final_path, *final_ref, context); !file) return std::unexpected(file.error());

  auto runtime = resolve_office_oss_runtime(resource_dir, context);
  if (!runtime) return std::unexpected(runtime.error());
  auto python = resolve_office_python_command(session_dir, context);
  if (!python) return std::unexpected(python.error());
  // The final folder is not in this list because the file checked above already lies in it.
  if (auto failed = create_folders(*workspace, {"qa", "preview", "layout"})) {
    return std::unexpected(office_error(context, "OFFICE_INSPECT_FAILED", failed->first,
                                        "Failed to prepare QA directory: " + failed->second,
                                        "Check workspace permissions and rerun render_inspect."));
  }

  OfficeCommand command{
      .program = python->command,
      .arguments = {path_value(runtime->render_inspect)},
      .working_dir = *workspace,
      .office_environment = {{"OFFICE_WORKSPACE_DIR", path_value(*workspace)},
                             {"OFFICE_FINAL_PATH", path_value(*final_path)},
                             {"OFFICE_QA_DIR", path_value(*workspace / "qa")},
                             {"OFFICE_PREVIEW_DIR", path_value(*workspace / "preview")},
                             {"OFFICE_LAYOUT_DIR", path_value(*workspace / "layout")},
                             {"OFFICE_ARTIFACT_TYPE", std::string(office_artifact_extension(type))}},
  };
  // The office suite opens a file the model made: the inspect run reads that
  // file and the suite's system settings, writes only the QA folders, its
  // private temporary folder (the suite's profile) and, for a workbook, the
  // final folder (the suite's computed formula values go into the final file,
  // replaced whole), and reaches no network and no socket outside (it runs in
  // a private root of its own). Where the kernel cannot build those walls the
  // package and layout checks still run, and the suite's work (page renders,
  // formula values) is left out.
  std::optional<UnattendedRun> walled;
  if (unattended_runs_confinable()) {
    std::vector<fs::path> writable = {*workspace / "qa", *workspace / "preview", *workspace / "layout"};
    // A final folder reached through a link is left out of the writable list; the run still goes
    // on with the three QA folders.
    if (type == OfficeArtifactType::spreadsheet && reached_without_links(*workspace, final_path->parent_path())) {
      writable.push_back(final_path->parent_path());
    }
    // The lists are, in order, what the run may read, where it may write and which folders its
    // scripts run from. The writable list is moved away and must not be used afterwards.
    auto prepared = prepare_converter_run(
        {*final_path, "/etc/libreoffice", "/etc/fonts", "/var/lib/libreoffice", "/var/spool/libreoffice"},
        std::move(writable), script_folders(*runtime, *python));
    // A platform that cannot confine leads to the reduced run below, but a failure to prepare
    // walls it does support ends the call.
    if (!prepared) return std::unexpected(prepared.error());
    walled = std::move(*prepared);
    walls_for(command, *walled);
  }
  // The suite talks to itself over unix sockets: it runs only where those
  // are private (its own private root and network namespace) and reach
  // nothing outside.
  if (!walled || !walled->confinement.private_namespaces || !infra::unix_sockets_kept_private(walled->confinement)) {
    // Three cases lead here: no walls at all, walls without private namespaces, and walls whose
    // unix sockets are not kept private. The condition tests for walls first because the other two
    // tests read through that optional.
    const std::optional<std::string> refusal = infra::private_namespaces_refusal();
    // Set after walls_for, so the run's own variables cannot overwrite it. The text gives the
    // reason: Landlock when there are no walls, else the refusal of the namespaces, or the unix
    // sockets when no refusal is reported.
    command.office_environment["OFFICE_RENDER_SKIPPED"] =
        walled ? fmt::format("the office suite (page renders, formula values) needs namespaces of its own (user, "
                             "mount and network namespaces), and {}",
                             refusal.value_or("its unix sockets cannot be kept private"))
               : "the office suite (page renders, formula values) needs the kernel's Landlock confinement";
  }
  auto output = run_office_command(command, context, runtime->render_inspect, options.stop);
  if (!output) return std::unexpected(output.error());
  // The script is given the folder in OFFICE_QA_DIR and not this file name, so the name here and
  // the one the script writes must stay the same.
  const fs::path manifest_path = *workspace / "qa" / "inspect-manifest.json";
  if (!output->succeeded()) {
    // A failing script may still have written its manifest, whose summary then joins the message;
    // otherwise the fixed text takes its place.
    const std::string summary =
        inspect_manifest_error_summary(manifest_path).value_or("Inspect manifest was not written.");
    return std::unexpected(office_error(
        context, "OFFICE_INSPECT_FAILED", *final_path,
        fmt::format("Inspect exited with status {}. stderr: {} manifest: {}", office_exit_status_text(output->status),
                    truncate_stderr(output->stderr_text, 1200), summary),
        "Fix the builder output or runtime dependencies, then rerun render_inspect."));
  }
  // A good exit status is not enough: a manifest that cannot be read turns the call into an error,
  // since the result below carries its content.
  auto manifest = read_inspect_manifest(manifest_path, *final_path, context);
  if (!manifest) return std::unexpected(manifest.error());

  Json result = common_result("qa_succeeded", type, *workspace_ref, *runtime, *python, python_version);
  result["final"] = Json{{"ref", *final_ref}};
  // The caller's qa_manifest_ref is just echoed, as null when absent; the manifest actually read
  // is the one manifest_ref names. Its content is moved into the result and must not be used after
  // this.
  result["qa"] = Json{
      {"manifest_ref", ref_child(*workspace_ref, {"qa", "inspect-manifest.json"})},
      {"manifest", std::move(*manifest)},
      {"requested_manifest_ref", args.qa_manifest_ref ? Json(*args.qa_manifest_ref) : Json(nullptr)},
      {"layout_ref", ref_child(*workspace_ref, {"layout", "inspect-layout.json"})},
      {"preview_ref", ref_child(*workspace_ref, {"preview"})},
      {"stdout", truncate_output(output->stdout_text, 2000)},
      {"stderr", truncate_stderr(output->stderr_text, 2000)},
  };
  result["next_steps"] = {"Review QA manifest and preview/layout outputs.",
                          "If QA is acceptable, call office action=\"finalize\"."};
  return result;
}

}  // namespace ostrel::tools
