#pragma once
// Keeps a test program's children on this machine. The process's proxy
// variables point at a loopback proxy that refuses every request for another
// address and notes it, and the interpreter mirror of uv at a loopback port
// that refuses connections, so no test can lead uv to download an interpreter.
// Loopback traffic bypasses the proxy. A test during which anything asked the
// proxy for another address fails with that address; the suites that install
// from the real package index ("...RealPackageIndex...") are let through.
#include <string>
#include <vector>

namespace ostrel::test {

// Starts the guard once per process and sets the variables (the proxies, their
// loopback exceptions and the interpreter mirrors); later calls do nothing.
void start_outbound_guard();

// Whether the requests the proxy sees from now on are let through (to the
// package index) instead of refused and noted.
void set_outbound_tunnels_allowed(bool allowed);

// The addresses asked for and refused since the last call, as "host:port".
std::vector<std::string> take_refused_outbound_addresses();

}  // namespace ostrel::test
