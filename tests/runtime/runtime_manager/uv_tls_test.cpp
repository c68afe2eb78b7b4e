// The uv children and a package index behind a certificate authority of its
// own, as a company network serves one: the authority trusted through the
// system's certificate store is trusted by uv with no variable set, and a
// refused certificate reaches the user as a certificate problem naming the
// host and the store.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/skill_sync.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "runtime/runtime_manager/uv_failure_text.hpp"
#include "support/https_image_double.hpp"
#include "support/loopback_server.hpp"
#include "support/package_index_double.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

class PrivateAuthorityIndex : public ::testing::Test {
 protected:
  PrivateAuthorityIndex()
      : authority(test::make_loopback_tls_authority(home.path())), index(authority.server) {
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    home.set_env("OSTREL_PIP_INDEX_URL", index.index_url());
    // No interpreter download ever leaves the machine: the mirror is a refused loopback port.
    home.set_env("UV_PYTHON_INSTALL_MIRROR", "http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
    home.set_env("UV_PYTHON_DOWNLOADS", "never");
    index.add({.name = "tiny_pkg", .version = "1.2", .module = "tiny_pkg"});
  }
  static fs::path uv() {
    return test::build_dir() / "resources" / "runtime-bootstrap" / std::string(runtime_target_triple) / "uv";
  }
  std::string authority_host() { return "127.0.0.1:" + std::to_string(index.server().port()); }

  test::TempHome home;
  test::LoopbackTlsAuthority authority;
  test::PackageIndexDouble index;
  std::string version = select_managed_python_version().python_version;
  ScopedManagedPythonVersion managed{version};
};

TEST_F(PrivateAuthorityIndex, ARefusedCertificateNamesTheHostAndTheSystemStore) {
  // The machine's own store does not hold the test's authority.
  const auto plan = plan_skill_sync("pdf-tools", version, {"tiny-pkg"});
  ASSERT_FALSE(plan);
  const std::string expected =
      "RUNTIME_PLAN_COMPILE_FAILED: TLS certificate not trusted: the certificate of " + authority_host() +
      " was refused (invalid peer certificate: UnknownIssuer). Package downloads trust the system's certificate "
      "store; add the certificate authority that signs " + authority_host() + " to the system's certificate store.\n";
  EXPECT_TRUE(plan.error().starts_with(expected)) << plan.error();
}

TEST(UvFailureText, OnlyACertificateRefusalGetsTheSentence) {
  struct Case {
    std::string stderr_text;
    std::optional<std::string> host;  // named in the sentence; none: no sentence
  };
  const std::vector<Case> cases = {
      {"error: Failed to fetch: `https://pypi.corp.example:8443/simple/x/`\n  Caused by: invalid peer certificate: "
       "Expired\n",
       "pypi.corp.example:8443"},
      {"error: request failed (https://user:secret@idx.example/simple/) certificate verify failed\n", "idx.example"},
      {"error: invalid peer certificate: UnknownIssuer\n", "the package index"},
      {"error: No solution found when resolving dependencies\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto sentence = uv_certificate_failure_sentence(c.stderr_text);
    ASSERT_EQ(sentence.has_value(), c.host.has_value()) << c.stderr_text;
    if (!sentence) continue;
    EXPECT_NE(sentence->find("the certificate of " + *c.host + " was refused"), std::string::npos) << *sentence;
    EXPECT_NE(sentence->find("system's certificate store"), std::string::npos);
    EXPECT_EQ(sentence->find("secret"), std::string::npos) << "credentials in the address stay out";
  }
}

// Runs the command in a mount namespace of its own whose /etc/ssl/certs is
// `store`, the system's certificate store as every TLS client on the machine
// finds it; the machine's own store is untouched. The exit code, or 77 when
// this machine gives no private mount namespace.
int run_with_system_store(const infra::ProcessSpec& command, const fs::path& store, const fs::path& output) {
  std::vector<std::string> argv_text{command.program};
  argv_text.insert(argv_text.end(), command.arguments.begin(), command.arguments.end());
  std::vector<std::string> env_text;
  for (const auto& [name, value] : command.environment) env_text.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (auto& entry : argv_text) argv.push_back(entry.data());
  for (auto& entry : env_text) envp.push_back(entry.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (::mount(store.c_str(), "/etc/ssl/certs", nullptr, MS_BIND, nullptr) != 0) _exit(77);
    if (::chdir(command.working_dir.c_str()) != 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) _exit(70);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(71);
  }
  ::close(out);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(PrivateAuthorityIndex, AnAuthorityInTheSystemStoreIsTrustedWithNoVariableSet) {
  if (!fs::is_directory("/etc/ssl/certs")) GTEST_SKIP() << "this system keeps no store at /etc/ssl/certs";
  const fs::path store = home.path() / "system-store";
  test::write_text(store / "ca-certificates.crt", test::read_text(authority.authority_file));
  const fs::path work = home.path() / "work";
  test::write_text(work / "requirements.in", "tiny-pkg\n");
  auto command = uv_command(uv(), {"pip", "compile", "--no-header", "--no-annotate", "--python", "/usr/bin/python3", "-o",
                                   (work / "requirements.txt").string(), (work / "requirements.in").string()},
                            work, home.path() / "cache");
  ASSERT_TRUE(command) << command.error();
  // A machine that sets none of the variables some clients read.
  command->environment.erase("SSL_CERT_FILE");
  command->environment.erase("SSL_CERT_DIR");

  const fs::path output = home.path() / "uv-output.txt";
  const int trusted = run_with_system_store(*command, store, output);
  if (trusted == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(trusted, 0) << test::read_text(output);
  EXPECT_EQ(test::read_text(work / "requirements.txt"), "tiny-pkg==1.2\n");

  // uv's built-in roots alone do not hold the authority: the store is what trusts it.
  command->environment.erase("UV_SYSTEM_CERTS");
  fs::remove_all(home.path() / "cache");
  EXPECT_NE(run_with_system_store(*command, store, output), 0);
  EXPECT_NE(test::read_text(output).find("UnknownIssuer"), std::string::npos) << test::read_text(output);
}

}  // namespace
}  // namespace ostrel::runtime
