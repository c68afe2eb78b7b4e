#pragma once
// One running instance per user-data root. The first launch takes an exclusive
// lock on `instance.lock` and listens on `instance.sock` (mode 0600) in a folder
// closed to other users (0700); a later launch finds the lock taken, connects,
// hands over its argument list and working folder, and waits until the running
// instance acknowledges them. The kernel drops the lock with its process, so a
// socket left behind by a crash is simply replaced by the next first launch.
// Both sides check that the peer runs as the same user. The running side reads
// several later launches side by side, gives each 5 s for its whole message,
// and hands complete ones over one at a time.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace ostrel::shell {

struct LaunchRequest {
  std::vector<std::string> arguments;
  std::string working_dir;
};

// The instance folder of a user-data root, created 0700:
// $XDG_RUNTIME_DIR/ostrel-<first 16 hex digits of the SHA-256 of the canonical
// root> when XDG_RUNTIME_DIR is an absolute folder of ours closed to others,
// else `<root>/.instance`. An existing folder that is a link or belongs to
// another user is refused; one open to others is narrowed to 0700.
std::expected<std::filesystem::path, std::string> single_instance_dir(const std::filesystem::path& user_data_root);

// The running side: accepts later launches on a thread of its own. Launches that
// arrive before serve() are acknowledged and kept, then handed over by serve()
// first, in arrival order.
class InstanceListener {
 public:
  using Handler = std::function<void(LaunchRequest)>;

  ~InstanceListener();  // stop()
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Hands each launch to `handler` on the accepting thread, one at a time, and
  // acknowledges it when the handler returns. Call once.
  void serve(Handler handler);

  // Stops accepting, removes the socket and releases the lock. A launch that
  // connects meanwhile retries and may become the running instance itself.
  void stop();

  const std::filesystem::path& socket_path() const;

  struct State;
  explicit InstanceListener(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// The launch was acknowledged by the running instance.
struct HandedOver {};

// Another instance holds the lock but did not take the launch in time.
struct Unanswered {
  std::string reason;
};

using InstanceClaim = std::variant<std::unique_ptr<InstanceListener>, HandedOver, Unanswered>;

// Becomes the running instance of `instance_dir`, or hands `launch` to the one
// that runs. Fails only when the folder cannot hold the lock and the socket.
std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& instance_dir,
                                                                const LaunchRequest& launch);

}  // namespace ostrel::shell
