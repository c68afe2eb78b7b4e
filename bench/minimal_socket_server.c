/* The idle-memory anchor of bench/startup_to_bridge_ready.sh: binds a loopback
 * TCP socket on a free port, listens, prints its address the way the core
 * does and waits for a signal. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

int main(void) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = 0, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  socklen_t size = sizeof address;
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, (struct sockaddr*)&address, &size) != 0) {
    perror("minimal_socket_server");
    return 1;
  }
  printf("listening on http://127.0.0.1:%u/\n", (unsigned)ntohs(address.sin_port));
  fflush(stdout);
  pause();
  return 0;
}
