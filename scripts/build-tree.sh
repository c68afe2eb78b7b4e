# Sourced by scripts/test and scripts/run: the build trees and how each is
# configured, so the two commands share one tree and never configure it two
# ways. `configure_tree <plain|sanitize>` sets build_dir and configures it.

# Prints "phase <name>: <wall> s wall, <user> s user, <sys> s sys" on stderr
# after running the command; the CPU figures include every child process.
timed_phase() {
  local name=$1
  shift
  local TIMEFORMAT="phase $name: %0R s wall, %0U s user, %0S s sys"
  time "$@"
}

configure_tree() {
  local cmake_args
  case $1 in
    plain)
      build_dir=build
      cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
      ;;
    sanitize)
      build_dir=build-asan
      cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_BUILD_BENCH=OFF)
      ;;
  esac
  cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}" >/dev/null
}
