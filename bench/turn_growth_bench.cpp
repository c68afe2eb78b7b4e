// One chat turn of 200 `files` write steps through process_chat (the model
// double answers each step at once with one write of a new small file under
// "@session/out/", the last step with the answer), timed from one model
// request to the next, as seen from outside the loop. The goal: a step at the
// end of a long turn costs what it costs at the start (the steps 181-200
// against the steps 11-30, `late_over_early`), and a session folder holding
// many files (the argument: 0 or 20,000 files beside the turn's own) costs
// no more a step than an empty one.
//
// floor_us_per_step is the anchor in the same run: three synced replaces of
// the sizes a tool step's own writes have at the turn's start (a 1 KB
// manifest, a 12 KB turn context index and a 1.5 KB runtime file), in a
// folder beside the session's, so on the same disk. Run once with TMPDIR on
// a tmpfs (/dev/shm) and once on the disk.
//
// Counters: ms per step in the windows 2-20, 21-50, 51-100, 101-150 and
// 151-200; runtime_bytes, the size of session.runtime.json at the turn's end;
// replaces_per_step, the synced replaces through the atomic writer per step;
// request_kb_20 and request_kb_200, the body of the turn's 20th and 200th
// model request.
//
// Figures of this round (RelWithDebInfo, release log profile, taskset -c
// 9-12, 15 cores shared with other builds, a build of the commit before and
// one of this round run in turn; "base -> new"). What a step writes and syncs
// (strace -f -y of the first turn, bytes written to the session's files and
// syncs, mean of steps 11-30 / of steps 181-200):
//   session.runtime.json 11.6 / 96.3 KB and 1 synced replace a step (with a
//     folder sync) -> 0, the journal 357 / 359 bytes and one fdatasync;
//   every file of the session 38.4 / 128.2 KB -> 27.1 / 32.3 KB a step (the
//     rest is the turn context index, 23.0 / 28.1 KB, which stops growing by
//     step 50: it is bounded); syncs 11 / 11 -> 10 / 10 (one folder sync fewer).
// What a step looks at (strace -e trace=%file, steps 11-30 / 181-200):
//   newfstatat 182 / 692 -> 121 / 121 a step (the files tool's roots stat'ed
//     every handle, one a file the turn wrote; persisting the runtime file
//     stat'ed every durable handle's target twice), readlink 121 / 121 both.
//   With 20,000 files in the session folder: the same 121 / 121, none of
//     them a stat of those files (the turn never lists the folder).
// Wall time, ms a step, steps 2-20 / 151-200 and late_over_early (the
// turn's 200 steps, three turns a run):
//   tmpfs, load 9-13: 11.6 / 52.7 x3.4 and 8.5 / 53.8 x4.3 -> 7.9 / 48.2
//     x4.5 and 9.5 / 42.7 x3.5; whole runs 7.5-7.8 s -> 6.4-7.0 s.
//   tmpfs, load 8, 20,000 files in the folder: 6.6 / 33.4 x3.8 -> 7.9 / 34.9
//     x3.5; beside an empty folder in the same run (load 8.4): 4.27 s against
//     4.47 s for the three turns (0.96x), 5.9 / 27.0 against 6.8 / 28.3 ms.
//   ext4, load 7-24 (the floor itself 1.9-14 ms a step from run to run):
//     17.3 / 105.8 x5.2, 26.9 / 74.4 x2.6 and 12.3 / 36.3 x2.2 -> 30.6 /
//     82.0 x1.0, 29.5 / 69.0 x1.6 and 13.9 / 43.6 x2.7: on this disk the
//     sync's wait decides a step more than its size does.
// The goal of 1.2x is not met on tmpfs: what still grows is CPU in the
// step's preparation, which goes over every message of the turn at every
// step (perf, the new build: 47% of the samples in
// prepare_step_messages_with_context_policy_and_evidence_view..., of it the
// tool results' token measures 22% (a hash and a compare of each result's
// JSON at every step, the 64 kept measures too few for 200 results),
// collect_current_request_tool_records 10% (copies of every tool record,
// freed again: malloc and free a quarter of all samples), the prompt-mode
// selection's second build of the messages 18%, the turn context
// diagnostics' text 5.6%). Mending that means keeping the turn's step
// messages and measures from step to step instead of rebuilding them.
//
// The next round kept them (the turn's memo of what its steps read of each
// message, a step's transcript builds sharing one cut). Wall time, ms a step,
// steps 2-20 / 151-200 and late_over_early, main's build and the new one run
// in turn (RelWithDebInfo, taskset -c 9-12; "main -> new", each pair in one
// session):
//   tmpfs, load 7.7-9.2: 9.7 / 59.6 x4.6 -> 9.1 / 22.6 x1.9, and 10.5 / 56.4
//     x4.1 -> 8.2 / 19.0 x1.8;
//   ext4, load 6.2-9.0: 15.3 / 64.7 x3.7 -> 17.2 / 34.0 x1.7, and 31.2 /
//     92.9 x2.6 -> 31.1 / 46.9 x1.4.
// The request's body is 62 KB at step 20 and 92 KB at step 200 (it peaks in
// between, before budget fitting trims it), and the work on it is what grows
// now: perf of the late steps (shares of run_agent_step, the new build) gives
// the step's preparation 45% (main: 74%), of it the transcript builds 11%
// (copies of the kept messages), measuring the request again 9%, the skill
// registry's pass over the messages 6%; the model double's parse of each
// request body 14%, the session state's copy and runtime write per tool call
// 11%.
//
// The round after: the model double parses a request's body only when a
// queued response asks about it (it parsed every body, 14% of the late
// samples), and "main" below is main's code built with that double, so the
// figures compare the program alone; a step's transcript builds keep their
// messages as pointers into the transcript. ms a step, steps 2-20 / 151-200
// and late_over_early, "main / the previous round / this one", run in turn:
//   tmpfs, load 8.4-12.6: 10.3 / 64.6 x5.0, 9.5 / 22.2 x1.9, 7.9 / 17.1 x1.9;
//     9.1 / 61.2 x5.3, 9.2 / 23.8 x2.0, 7.5 / 17.8 x2.0;
//   tmpfs, load 15-21 (others' builds): 10.7 / 67.8 x5.2, 9.1 / 22.4 x2.0,
//     8.5 / 20.7 x2.0; 10.6 / 75.0 x5.6, 9.7 / 24.9 x2.1, 8.4 / 17.7 x1.7;
//   ext4, load 23-32: 38.1 / 111.8 x2.5, 36.2 / 59.0 x1.3, 52.9 / 94.6 x1.3;
//     37.7 / 108.4 x2.8, 75.5 / 86.0 x1.0, 64.2 / 63.0 x0.8 (the disk's wait
//     decides these more than the work does).
// The builds' copies left the profile (the transcript builds 11.8% -> 2.6% of
// the samples); a step at the end still costs about twice one at the start.
// What grows now (perf of the whole turn): measuring the messages again
// (budget fitting's measure of the request 5.8%, the step's total estimate
// 6.9%, each tool result's JSON hashed and compared to find its kept
// measure), the one copy of the kept messages into the request 7% and again
// in budget fitting 3%, converting and serializing the request 12%, the
// prepared messages' destruction 6%, the session state's copy per tool call
// 5.4%.
//
// The round after that: the turn keeps each message's prepared form (its
// measure, and its OpenAI-compatible wire text once sent) from step to step;
// the step's estimate, budget fitting and the body take the kept ones for the
// messages the step passes through unchanged. ms a step, steps 2-20 /
// 51-100 / 151-200 and late_over_early, main's build (4d8b8cbd) and this one
// run in turn (RelWithDebInfo, tmpfs, taskset -c 9-12, load 6.2-7.6):
//   main 4.7 / 10.1 / 8.6 x1.50, 4.2 / 9.9 / 9.1 x1.77, 4.9 / 11.4 / 10.9
//     x1.89, 5.3 / 13.6 / 12.1 x1.99;
//   this 4.3 / 8.6 / 8.8 x1.85, 4.1 / 8.9 / 9.7 x1.98, 4.3 / 9.6 / 9.6 x1.75,
//     4.8 / 8.7 / 9.7 x1.72.
// The middle of the turn got 10-35% cheaper and the early steps a little
// too; the ratio stays near 1.8. Measuring, converting and serialising the
// kept messages left the profile (the measures 11.4% of the samples, the
// JSON dump and conversion 6.6% and 4.1%, now the body's assembly from kept
// texts 2.7%); what grows now is the copy of the kept messages into the
// step's messages and again into budget fitting's (11.6%) and their
// destruction (about 9%).
//
// Then budget fitting took the step's messages over instead of copying them
// (the OpenAI-compatible refit keeps the messages as handed over only once
// a fit changed them). ms a step, steps 2-20 / 51-100 / 151-200 and
// late_over_early, main (4d8b8cbd), the round before (eff61364) and this
// one run in turn, six rounds (tmpfs, taskset -c 9-12, load 5.1-5.7):
//   main   6.9 / 18.3 / 14.0 x1.67, 5.9 / 16.5 / 13.0 x1.71, 6.5 / 19.1 /
//     14.8 x1.88, 5.6 / 15.1 / 12.8 x1.76, 5.8 / 16.1 / 14.5 x2.00, 7.6 /
//     20.0 / 16.9 x1.80;
//   before 6.7 / 14.3 / 13.0 x1.67, 5.6 / 11.5 / 14.2 x2.29, 5.6 / 11.1 /
//     11.8 x1.78, 4.6 / 11.2 / 10.5 x1.68, 6.8 / 14.2 / 15.4 x2.01, 6.6 /
//     15.8 / 14.9 x1.89;
//   this   6.1 / 10.1 / 10.0 x1.58, 5.8 / 10.3 / 9.1 x1.37, 6.3 / 10.6 /
//     10.9 x1.58, 4.4 / 8.0 / 9.1 x1.64, 6.5 / 12.4 / 11.5 x1.52, 7.0 /
//     12.2 / 12.0 x1.39.
// What still grows: the step assembly's copy of the kept messages into the
// request (split_transcript_pack) and the destruction of that copy.
//
// The round after: a step's request no longer copies the conversation's
// unchanged messages. After the send each message that went unchanged (or
// that budget fitting dropped or kept aside for the refit, unchanged) is
// handed back to its kept form, and the next step's assembly moves it in;
// the messages after the history watermark are a view, and the refit's
// originals are moved aside instead of copied. Shares of a whole run's
// samples (perf -F 500 --call-graph dwarf, main 92f93670 -> this): the
// assembly 7.4% -> 0.3% (split_transcript_pack's copies 7.2% -> 0), the
// fitted messages' destruction 3.5% -> 0.2%, the message copy constructor
// 7.2% -> 0.3%, malloc 12.5% -> 10.7%, run_agent_step 40.0% -> 35.0%. ms a
// step, steps 2-20 / 51-100 / 151-200 and late_over_early, main's build and
// this one alternated, five rounds (RelWithDebInfo, tmpfs, taskset -c 9-12,
// load 3.8-4.6; whole runs main 1.94-2.15 s, this 1.52-1.83 s):
//   main 6.1 / 10.8 / 9.2 x1.36, 6.3 / 10.3 / 10.1 x1.46, 6.1 / 9.7 / 10.1
//     x1.55, 6.0 / 12.1 / 10.3 x1.46, 6.3 / 11.6 / 10.6 x1.50;
//   this 5.4 / 7.5 / 7.5 x1.41, 6.3 / 8.6 / 9.6 x1.43, 6.5 / 8.3 / 9.5
//     x1.46, 5.8 / 8.5 / 9.4 x1.47, 5.9 / 8.2 / 9.4 x1.52.
// Steps after the 20th got 15-30% cheaper; the ratio did not move. What
// grows now (the first and last quarter of one turn's step samples, about
// 235 each, so +-2%): the step's preparation 30% -> 38%, of it the
// transcript builds (select_prompt_mode_for_step) 5.2% -> 9.2%, measuring
// messages (measure_message: the runtime layers at every reserve pass, the
// new messages) 3.4% -> 6.3%, JSON token estimates (among them the tool
// definitions' at every build) 1.3% -> 4.2%; the tool call's session store
// 0.4% -> 3.3%. The body and the send do not grow (18.5% -> 17.6%).
//
// Then the step measured the tool definitions once while they stay the same
// (not at every transcript build) and each runtime layer in place (the
// step's own layers once an attempt, not copied and measured at every
// reserve pass). ms a step, steps 2-20 / 151-200 and late_over_early, main
// 92f93670, the round before and this one alternated, six rounds (tmpfs,
// taskset -c 9-12, load 4.0-6.6): means main 5.2 / 7.7 (x1.22-1.51), before
// 4.8 / 7.2 (x1.35-1.53), this 4.4 / 6.9 (x1.32-1.60); whole runs main
// 1.38-1.76 s, before 1.24-1.53 s, this 1.09-1.47 s. Every band got about 5%
// cheaper; the ratio did not move, so what grows is elsewhere (the
// transcript builds' own drafts, the new messages' measures, the session
// store).
//
// In the same round, apart from that: a tool call's session sync (the map's state and the
// runtime journal) and the call's own copy of the tool part of the state take
// over only the handles that changed, the skill resources a request read are
// kept in the step memo, the artifact registry builds only the 24 snapshots
// it keeps, and pruning and orphan-metadata removal stop copying and looking
// up every handle. Shares of the late samples (perf with call stacks, the
// last quarter of each turn's time), main -> new: the sync 7.4% -> 3.6%, the
// skills registry 6.6% -> 1.2% (the resource-id walk 4.1% -> 0), the tool
// part's copy and release 2.3% -> 0.2%, the handle batch 1.7% -> 0.5%; a
// compare walk over the handles stays (about 2%). ms a step, steps 2-20 /
// 151-200, main and new alternated (tmpfs, taskset -c 5-8), six pairs at load
// 5.2-8.2: main 5.2-6.6 / 10.4-15.5, new 4.4-7.2 / 8.9-13.2 (means 5.7 / 12.9
// against 5.9 / 11.9); four pairs at load 7.4-9.1: means 6.1 / 13.2 against
// 6.2 / 11.6. What is written per step is unchanged (runtime file 101 KB,
// 4.03 synced replaces a step, the same request sizes).
//
// Then the walks over every handle a tool call makes outside the step's
// messages: the files tool's roots no longer build the normal form of each
// handle's path (a path already in that form is compared as text), and the
// state copies and the journal compare paths as texts before component by
// component, the journal walking the metadata beside the handles. Shares of
// the late samples (steps near 170-195 of each turn; perf with call stacks),
// main (92f93670) -> new: the files tool's roots 5.8% -> 1.8%, the runtime
// file's persist 3.3% -> 2.7%; the copies around a call (the tool's copy
// 1.4% -> 1.2%, the one stored back 2.2% -> 2.3%) are the map walks
// themselves. ms a step, steps 2-20 / 51-100 / 151-200 and late_over_early,
// main and new alternated (tmpfs, taskset -c 5-8), six pairs at load 3.8-7.7:
//   main 7.3 / 13.6 / 11.6 x1.46, 6.1 / 11.4 / 10.1 x1.53, 6.6 / 12.8 / 10.7
//     x1.47, 5.8 / 10.8 / 9.5 x1.44, 6.1 / 10.9 / 9.0 x1.39, 6.5 / 10.8 /
//     10.2 x1.52;
//   new  7.1 / 12.1 / 11.8 x1.53, 7.0 / 12.2 / 11.0 x1.41, 6.8 / 12.3 / 11.0
//     x1.47, 6.1 / 11.0 / 10.6 x1.53, 5.6 / 10.9 / 8.0 x1.22, 6.6 / 11.7 /
//     9.5 x1.27.
// The difference is within the run-to-run noise: what still grows is the
// step's message assembly (its copy of the kept messages and their release).
// On ext4 (a folder under /work, load 3.8-6.7; the floor 4.4-6.5 ms a step):
//   main 14.9 / 22.3 / 20.1 x1.29, 15.7 / 21.2 / 19.0 x1.04, 26.0 / 24.2 /
//     26.0 x1.00; new 15.9 / 21.6 / 19.4 x1.13, 17.6 / 24.0 / 21.4 x1.05,
//     14.5 / 21.0 / 18.6 x1.16.
// A step costs 9-10 ms more than on tmpfs from the first step on (the three
// synced replaces and the journal's synced append: kernel time and the
// disk's wait; the benchmark's CPU counter, the turn's own thread, gives
// 2.8-3.2 s a turn against 1.5-1.6 s on tmpfs); the growth itself is the same 4-5 ms of CPU as on tmpfs, so the
// ratio on disk is lower and moves with the disk's wait, not with the work.
//
// Then a step's tool-line work followed the turn: the memo keeps the distinct
// receipt lines after the watermark with their ranking for the pack's tool
// lane (each line classified once, read again only when the watermark moves)
// and the records' distinct references; a step's drafts share the ranked
// lines, a pack's full size is counted without rendering it, and a build
// keeping every message takes the pack its cut drafted. CPU ms a step on the
// turn's thread (perf, first quarter of each turn -> last), main d65e4f9e /
// new: the step's context 0.08 -> 0.42 / 0.01 -> 0.03, the transcript cut
// 0.13 -> 0.86 / 0.04 -> 0.23, the prompt-mode selection 0.19 -> 0.73 / 0.04
// -> 0.25, the whole preparation 1.06 -> 2.90 / 0.82 -> 1.70. ms a step,
// steps 2-20 / 51-100 / 151-200, means of ten alternated rounds (tmpfs,
// taskset -c 9-12, load 2.6-3.6): main 6.2 / 8.6 / 9.2 (x1.26-1.61, median
// x1.42), new 6.0 / 7.9 / 7.7 (x1.07-1.45, median x1.19). What grows in the
// preparation now: the cut's pass over every message (tool pairs, scaffolds)
// and the full render of drafts from a build's kept messages, which the fit
// measures as text.
//
// Then the cut followed the turn as well: the memo keeps its candidates,
// units and dialogue messages after the watermark, the merged follow-up
// signals and where the newest user text is, and drafts read the latest
// intent and dialogue lines from the dialogue messages only. CPU ms a step
// on the turn's thread (perf, first quarter -> last, cut only): the
// transcript cut 0.05 -> 0.22 (its draft and full render; the per-message
// passes gone), the whole preparation 0.62 -> 1.15. ms a step, steps 2-20 /
// 51-100 / 151-200, ten alternated rounds (tmpfs, taskset -c 9-12, load
// 0.6-2.0; the binary run first in a round does best): main 5.9 / 8.1 / 8.9
// (median x1.45), the step before 5.8 / 7.5 / 7.4 (x1.12-1.31, median
// x1.19), new 5.9 / 7.6 / 7.4 (x1.05-1.31, median x1.19): within the noise,
// the goal of 1.2 in every run is not met. What grows in the preparation
// now: the full render of the packs (their tool lane grows with the turn).
//
// Then the handle maps kept a record of the keys they changed, and what walks
// them at every call (the tool's copy of the state and the one stored back,
// the runtime file's journal, the tool results' roots, the candidate roots
// of a path's visible reference, pruning's counts, the artifact registry
// and its roots) follows that record; the tool lane keeps its joined text
// for every full render. Both branches merged, ms a step, steps 2-20 /
// 51-100 / 151-200 and late_over_early, main d65e4f9e and the merge
// alternated (tmpfs, taskset -c 1-4, load 0.9-1.1):
//   main 5.8 / 8.1 / 8.4 x1.40, 5.2 / 7.2 / 8.3 x1.52, 3.7 / 6.1 / 6.4 x1.72,
//     6.2 / 8.9 / 9.1 x1.39, 6.2 / 8.8 / 9.9 x1.44;
//   new  5.6 / 6.7 / 6.6 x1.13, 4.2 / 5.3 / 4.4 x1.03, 5.8 / 7.5 / 6.6 x1.07,
//     6.3 / 7.8 / 7.0 x0.98, 6.7 / 8.1 / 7.2 x1.02.
// What still grows is small: the request's body (62 KB at step 20, 92 KB at
// step 200) and what is proportional to it, and the tools' hints' walk over
// the records. On ext4 (load 5-21, the anchor 6-9 ms a step): main x0.55,
// x1.23, x1.22 against new x0.89, x1.00, x1.01.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "app/chat_request.hpp"
#include "chat/builtin_turn_features.hpp"
#include "chat/chat_manager.hpp"
#include "chat/evidence/after_turn_updates.hpp"
#include "chat/files/files_tool.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "chat/turn/process_chat.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/log/log.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "turn_model_double.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;
using Clock = std::chrono::steady_clock;
using infra::Json;

constexpr std::uint32_t kToolSteps = 200;

std::string write_step(std::uint32_t step) {
  const Json input{{"action", "write"},
                   {"path_ref", "@session/out/f" + std::to_string(step) + ".txt"},
                   {"content", "line " + std::to_string(step) + "\n"}};
  return test::joined({test::openai_tool_call_frame(0, "call_" + std::to_string(step), "files", input.dump()),
                       test::openai_finish_frame("tool_calls"), test::sse_done()});
}

void enqueue_turn(test::LlmDouble& model) {
  for (std::uint32_t step = 1; step <= kToolSteps; ++step)
    model.enqueue(test::LlmRoute::openai_chat_completions, test::sse_response({write_step(step)}));
  model.enqueue(test::LlmRoute::openai_chat_completions,
                test::sse_response({test::joined({test::openai_text_frame("done"), test::openai_finish_frame("stop"),
                                                  test::sse_done()})}));
  bench::enqueue_curator_answer(model, "the files");
}

// Three synced replaces of a tool step's own writes at the turn's start.
double floor_seconds_per_step(const fs::path& folder) {
  const std::string manifest(1000, 'm'), index(12500, 'i'), runtime(1500, 'r');
  std::error_code ec;
  fs::create_directories(folder, ec);
  constexpr int kRounds = 20;
  const auto start = Clock::now();
  for (int round = 0; round < kRounds; ++round) {
    (void)infra::write_file_atomic(folder / "manifest.json", manifest);
    (void)infra::write_file_atomic(folder / "turn_context_index.json", index);
    (void)infra::write_file_atomic(folder / "session.runtime.json", runtime);
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
}

double mean_ms(const std::vector<double>& steps, std::uint32_t first, std::uint32_t last) {
  double sum = 0;
  for (std::uint32_t step = first; step <= last; ++step) sum += steps[step];
  return sum * 1e3 / (last - first + 1);
}

void BM_LongTurnStepGrowth(benchmark::State& state) {
  test::TempHome home;
  home.set_env("OSTREL_LOG_PROFILE", "release");
  infra::reset_log_state_for_tests();
  test::LlmDouble model;
  bench::point_chat_role_at(home, model);

  std::mutex mutex;
  std::vector<Clock::time_point> arrivals;
  std::vector<std::size_t> body_bytes;
  model.observe_requests([&](const httplib::Request& request) {
    // The turn's own requests stream; side requests (the mission's) do not.
    if (request.body.find("\"stream\":true") == std::string::npos) return;
    std::lock_guard lock(mutex);
    arrivals.push_back(Clock::now());
    body_bytes.push_back(request.body.size());
  });
  std::atomic<std::uint64_t> replaces = 0;
  std::atomic<bool> in_turn = false;
  infra::set_atomic_write_fault_hook_for_tests([&](const fs::path&) {
    if (in_turn) ++replaces;
  });
  struct HookRemoval {
    ~HookRemoval() { infra::set_atomic_write_fault_hook_for_tests({}); }
  } remove_hook_on_return;

  auto handlers = std::make_shared<chat::ToolHandlers>();
  chat::register_files_tool(*handlers);
  infra::EventEmitter emitter;
  chat::ChatApp app{emitter, handlers, std::make_shared<const chat::TurnFeatures>(chat::builtin_turn_features())};
  std::stop_source stop;

  std::vector<double> step_seconds(kToolSteps + 1, 0.0);
  double floor_seconds = 0;
  std::uintmax_t runtime_bytes = 0;
  std::uint64_t turns = 0;
  for (auto _ : state) {
    const std::string session_id = "growth-" + std::to_string(turns);
    auto sessions = infra::sessions_dir();
    if (!sessions) return state.SkipWithError(sessions.error().c_str());
    const fs::path session_dir = *sessions / session_id;
    fs::create_directories(session_dir);
    for (std::int64_t file = 0; file < state.range(0); ++file)
      std::ofstream(session_dir / ("data-" + std::to_string(file) + ".csv")) << "a,b\n1,2\n";

    chat::ChatManager manager;
    app::ChatRequest request;
    request.session_id = session_id;
    request.messages = {{"user", "write the files", {}}};
    request.max_steps = kToolSteps + 1;
    enqueue_turn(model);
    {
      std::lock_guard lock(mutex);
      arrivals.clear();
      body_bytes.clear();
    }
    in_turn = true;
    auto done = chat::process_chat(app, manager, "r-" + std::to_string(turns), stop.get_token(), request);
    in_turn = false;
    if (done && !chat::wait_for_after_turn_updates(manager, infra::deadline_after(std::chrono::seconds(60))))
      done = std::unexpected(std::string("the after-turn updates did not end"));
    if (!done) return state.SkipWithError(done.error().c_str());
    {
      std::lock_guard lock(mutex);
      if (arrivals.size() != kToolSteps + 1)
        return state.SkipWithError(("model requests: " + std::to_string(arrivals.size())).c_str());
      for (std::uint32_t step = 1; step <= kToolSteps; ++step)
        step_seconds[step] += std::chrono::duration<double>(arrivals[step] - arrivals[step - 1]).count();
    }
    std::error_code ec;
    runtime_bytes = fs::file_size(session_dir / "session.runtime.json", ec);
    floor_seconds += floor_seconds_per_step(*sessions / ("floor-" + std::to_string(turns)));
    ++turns;
  }
  for (auto& seconds : step_seconds) seconds /= static_cast<double>(turns);
  state.counters["ms_2_20"] = mean_ms(step_seconds, 2, 20);
  state.counters["ms_21_50"] = mean_ms(step_seconds, 21, 50);
  state.counters["ms_51_100"] = mean_ms(step_seconds, 51, 100);
  state.counters["ms_101_150"] = mean_ms(step_seconds, 101, 150);
  state.counters["ms_151_200"] = mean_ms(step_seconds, 151, 200);
  state.counters["late_over_early"] = mean_ms(step_seconds, 181, 200) / mean_ms(step_seconds, 11, 30);
  state.counters["floor_us_per_step"] = floor_seconds * 1e6 / static_cast<double>(turns);
  state.counters["runtime_bytes"] = static_cast<double>(runtime_bytes);
  {
    std::lock_guard lock(mutex);
    if (body_bytes.size() > kToolSteps) {
      state.counters["request_kb_20"] = static_cast<double>(body_bytes[19]) / 1024;
      state.counters["request_kb_200"] = static_cast<double>(body_bytes[199]) / 1024;
    }
  }
  state.counters["replaces_per_step"] = static_cast<double>(replaces) / static_cast<double>(turns * kToolSteps);
  infra::reset_log_state_for_tests();
}
// Argument: files already in the session folder.
BENCHMARK(BM_LongTurnStepGrowth)->Arg(0)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
