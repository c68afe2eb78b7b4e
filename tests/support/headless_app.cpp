/*
 * Starts the built program as a child process in a home folder, gathers its output and reads its
 * bridge port from that output. The constructor prepares the folder, builds one ProcessSpec,
 * spawns it and returns once the first address line has been seen. The output handlers append to
 * the two text members while wait_for_address and the getters read them, so they share
 * output_mutex_. wait_for_restart goes on from the count of addresses already seen. run_as and
 * hand_over belong together when root runs the tests: one sets the user of the command, the other
 * the owner of its files.
 */
#include "support/headless_app.hpp"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <stdexcept>
#include <thread>

#include "infra/hashing.hpp"
#include "support/bridge_client.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"

namespace ostrel::test {
namespace fs = std::filesystem;

fs::path ostrel_executable() { return test::build_dir() / "ostrel"; }

std::unique_ptr<BridgeClient> connect(const HeadlessApp& app) {
  auto client = std::make_unique<BridgeClient>(app.port());
  client->send_token(app.token());
  return client;
}

namespace {

constexpr const char* setpriv_program = "/usr/bin/setpriv";

}  // namespace

uid_t ordinary_user() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }

infra::ProcessSpec run_as(uid_t user, infra::ProcessSpec spec) {
  // Without root the process may not change user, and for user 0 nothing would change. A caller
  // therefore cannot assume that setpriv is in the spec it gets back.
  if (::geteuid() != 0 || user == 0) return spec;
  // For user 65534 and a program "/b/ostrel" with "--port 0" the command becomes "setpriv
  // --reuid=65534 --regid=65534 --clear-groups --pdeathsig SIGKILL -- /b/ostrel --port 0". The
  // "--" keeps setpriv from reading the program's flags as its own.
  std::vector<std::string> arguments = {"--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                                        "--clear-groups", "--pdeathsig", "SIGKILL", "--", spec.program};
  arguments.insert(arguments.end(), spec.arguments.begin(), spec.arguments.end());
  spec.program = setpriv_program;
  spec.arguments = std::move(arguments);
  return spec;
}

void hand_over(const fs::path& folder, uid_t user) {
  if (::geteuid() != 0) return;
  auto give = [user](const fs::path& path) {
    // lchown changes a symbolic link itself, so a link in the folder does not pass on the
    // ownership of a target outside it.
    if (::lchown(path.c_str(), user, user) != 0) throw std::runtime_error("lchown " + path.string() + " failed");
  };
  // The recursive iterator leaves out the folder it starts from, so that one is given separately.
  give(folder);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) give(entry.path());
}

HeadlessApp::HeadlessApp(Options options)
    : program_(options.program.empty() ? ostrel_executable() : options.program), home_(options.home) {
  if (home_.empty()) {
    home_ = make_temp_dir("ostrel-e2e-");
    owns_home_ = true;
  }
  fs::create_directories(home_ / "run");
  // "replace" drops the group and other bits the umask let through: a runtime folder should be
  // open to its owner alone.
  fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  token_ = infra::sha256_hex(infra::random_bytes(16));

  infra::ProcessSpec spec;
  spec.program = program_.string();
  // Port 0 asks for a free port, so several instances can run side by side; the real number is
  // read from the output further down.
  spec.arguments = {"--port", "0"};
  if (!options.window) spec.arguments.insert(spec.arguments.begin(), "--headless");
  spec.arguments.insert(spec.arguments.end(), options.extra_args.begin(), options.extra_args.end());
  spec.environment = {{"HOME", home_.string()},
                      {"XDG_DATA_HOME", (home_ / ".local" / "share").string()},
                      {"XDG_RUNTIME_DIR", (home_ / "run").string()},
                      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                      {"OSTREL_BRIDGE_TOKEN", token_},
                      {"OSTREL_CREDENTIAL_STORE", "memory"}};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"}) {
    if (const char* value = std::getenv(name)) spec.environment[name] = value;
  }
  // Applied last, so a test's own values win over those set above.
  for (const auto& [name, value] : options.extra_env) spec.environment[name] = value;
  // Copied before the spec is moved into run_as; launch_again starts later runs with it.
  environment_ = spec.environment;
  // Comes after "run" is created and before the spawn, so the child owns that folder too when it
  // starts.
  if (options.user) hand_over(home_, *options.user);
  // A test that crashes never leaves the application running behind it: it
  // gets SIGKILL as its parent-death signal (setpriv's, which run_as also
  // sets when it starts it as another user). Nothing of this process's stands
  // above it that would end what the program leaves behind (a keeper would):
  // that is the program's own to end.
  spec = options.user ? run_as(*options.user, std::move(spec)) : std::move(spec);
  // run_as may have wrapped the command already, and then its program is setpriv; the test keeps
  // it from being wrapped twice. In the branch the program's path is copied into the arguments
  // before it is overwritten.
  if (spec.program != setpriv_program) {
    spec.arguments.insert(spec.arguments.begin(), {"--pdeathsig", "SIGKILL", "--", spec.program});
    spec.program = setpriv_program;
  }

  infra::ChildOutputHandlers handlers;
  handlers.on_stdout = [this](std::string_view chunk) {
    std::lock_guard lock(output_mutex_);
    stdout_.append(chunk);
  };
  handlers.on_stderr = [this](std::string_view chunk) {
    std::lock_guard lock(output_mutex_);
    stderr_.append(chunk);
  };
  auto child = infra::ChildProcess::spawn(spec, std::move(handlers));
  if (!child) throw std::runtime_error(child.error());
  // Must be set before the wait below, which asks child_ whether the program has ended.
  child_ = std::make_unique<infra::ChildProcess>(std::move(*child));

  auto port = wait_for_address(0, std::chrono::seconds(60));
  if (!port) throw std::runtime_error("ostrel did not report its bridge address; stderr: " + stderr_text());
  port_ = *port;
  addresses_seen_ = 1;
}

std::optional<std::uint16_t> HeadlessApp::wait_for_address(std::size_t index, std::chrono::milliseconds timeout) {
  const std::string marker = "listening on http://127.0.0.1:";
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(output_mutex_);
      auto at = stdout_.find(marker);
      // For index 1 the first find gives the first address and one further step gives the second.
      // Too few addresses leave npos, and the loop tries again later.
      for (std::size_t i = 0; i < index && at != std::string::npos; ++i) at = stdout_.find(marker, at + 1);
      auto end = at == std::string::npos ? at : stdout_.find('/', at + marker.size());
      if (end != std::string::npos) {
        unsigned port = 0;
        std::from_chars(stdout_.data() + at + marker.size(), stdout_.data() + end, port);
        return static_cast<std::uint16_t>(port);
      }
    }
    // An ended child cuts the wait short, so a failed start is reported without sitting out the 60
    // seconds.
    if (child_->try_wait()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

std::optional<std::uint16_t> HeadlessApp::wait_for_restart(std::chrono::milliseconds timeout) {
  // The count doubles as the index of the next address: it is 1 after the start, so the first
  // restart looks for the second marker. It moves on success only, so after a time-out the same
  // address can be waited for again.
  auto port = wait_for_address(addresses_seen_, timeout);
  if (port) {
    port_ = *port;
    ++addresses_seen_;
  }
  return port;
}

HeadlessApp::~HeadlessApp() {
  child_.reset();  // kills the group if it still runs
  // The child is gone by now and cannot write into the folder during its removal. A home the
  // caller passed in is kept, and the error code stops a failed removal from throwing out of the
  // destructor.
  if (owns_home_) {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
}

std::optional<int> HeadlessApp::terminate(std::chrono::milliseconds timeout) {
  ::kill(child_->pid(), SIGTERM);
  auto status = child_->wait(timeout);
  if (!status) return std::nullopt;
  return status->exit_code;
}

std::optional<int> HeadlessApp::wait_for_exit(std::chrono::milliseconds timeout) {
  auto status = child_->wait(timeout);
  if (!status) return std::nullopt;
  return status->exit_code;
}

infra::ProcessResult HeadlessApp::launch_again(const std::vector<std::string>& arguments,
                                              std::chrono::milliseconds timeout) const {
  infra::ProcessSpec spec;
  // Started directly and not through setpriv, so this run has the test's own user even when
  // options.user named another.
  spec.program = program_.string();
  spec.arguments = arguments;
  spec.environment = environment_;
  spec.working_dir = home_;
  spec.timeout = timeout;
  auto result = infra::run_process(spec);
  if (!result) throw std::runtime_error(result.error());
  return std::move(*result);
}

std::string HeadlessApp::stdout_text() const {
  std::lock_guard lock(output_mutex_);
  // The copy is made under the lock, as a handler may append to the string right after.
  return stdout_;
}

std::string HeadlessApp::stderr_text() const {
  std::lock_guard lock(output_mutex_);
  return stderr_;
}

}  // namespace ostrel::test
