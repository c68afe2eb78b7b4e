/* The round-trip anchor of bench/bridge_core_roundtrip_bench.cpp: a minimal
 * WebSocket echo on loopback. Binds 127.0.0.1 on a free port, prints its
 * address the way the core does, takes one connection at a time (TCP_NODELAY),
 * answers the upgrade, then sends each text or binary frame's payload back in
 * one unmasked frame; a ping gets its pong, a close ends the connection.
 * Blocking sockets, one thread, no fragmented messages. */
#define _GNU_SOURCE /* accept4, memmem */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

/* Accepts one loopback peer at a time, completes its WebSocket upgrade and then answers frames
   until the exchange ends. main gives each connection a zeroed struct reader, which handshake and
   echo share: fill appends received bytes at end, and the two consumers advance start. Bytes that
   arrive behind the upgrade request stay buffered for echo. fill may move or reallocate the
   buffer, so pointers into it must be taken again after each call. send_all finishes partial sends
   and reports a lost peer as -1 without raising SIGPIPE. */
static int send_all(int fd, const unsigned char *data, size_t size) {
  while (size > 0) {
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return -1;
    data += sent;
    size -= (size_t)sent;
  }
  return 0;
}

/* Buffered reads of one connection. */
struct reader {
  int fd;
  unsigned char *data;
  /* Unread bytes lie in data[start, end), with start <= end <= capacity. All zero is a valid empty
     reader, as realloc and free accept NULL. */
  size_t capacity, start, end;
};

/* Makes `want` bytes available from r->data + r->start; -1 when the peer left. */
static int fill(struct reader *r, size_t want) {
  if (r->end - r->start >= want) return 0;
  if (r->start > 0) {
    memmove(r->data, r->data + r->start, r->end - r->start);
    r->end -= r->start;
    r->start = 0;
  }
  if (want > r->capacity) {
    /* Doubles, or adds 4096 spare bytes when doubling is not enough: on an empty buffer, a want of
       1 gives 4097. */
    size_t capacity = r->capacity * 2 > want ? r->capacity * 2 : want + 4096;
    unsigned char *grown = realloc(r->data, capacity);
    if (!grown) return -1;
    r->data = grown;
    r->capacity = capacity;
  }
  while (r->end < want) {
    ssize_t got = recv(r->fd, r->data + r->end, r->capacity - r->end, 0);
    if (got <= 0) return -1;
    r->end += (size_t)got;
  }
  return 0;
}

/* Reads the upgrade request and answers 101 with the key's accept value. */
static int handshake(struct reader *r) {
  static const char guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  char *head, *head_end;
  for (;;) {
    /* Asks for one byte more than is buffered, which forces a recv, so the request may come in any
       number of pieces. */
    if (fill(r, r->end - r->start + 1) != 0) return -1;
    head = (char *)r->data + r->start;
    head_end = memmem(head, r->end - r->start, "\r\n\r\n", 4);
    if (head_end) break;
    if (r->end - r->start > 16384) return -1;
  }
  const char *key = NULL;
  size_t key_size = 0;
  /* line points at the CRLF before a header, so the request line is skipped and the name starts at
     line + 2. A match at head_end is the CRLF closing the last header and ends the loop. */
  for (char *line = memmem(head, (size_t)(head_end - head) + 2, "\r\n", 2); line && line < head_end;
       line = memmem(line + 2, (size_t)(head_end - line), "\r\n", 2)) {
    if (strncasecmp(line + 2, "Sec-WebSocket-Key:", 18) != 0) continue;
    key = line + 20;
    while (*key == ' ') ++key;
    key_size = (size_t)((char *)memmem(key, (size_t)(head_end + 2 - key), "\r\n", 2) - key);
    break;
  }
  if (!key || key_size == 0 || key_size > 64) return -1;
  char keyed[64 + sizeof guid];
  memcpy(keyed, key, key_size);
  memcpy(keyed + key_size, guid, sizeof guid - 1);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1((const unsigned char *)keyed, key_size + sizeof guid - 1, digest);
  unsigned char accept[32];
  /* The 20 digest bytes become 28 characters plus a NUL, which fits in 32. */
  EVP_EncodeBlock(accept, digest, SHA_DIGEST_LENGTH);
  r->start += (size_t)(head_end + 4 - head);
  char answer[256];
  int size = snprintf(answer, sizeof answer,
                      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: %s\r\n\r\n",
                      (const char *)accept);
  return send_all(r->fd, (const unsigned char *)answer, (size_t)size);
}

/* Echoes frames until the peer closes or leaves. */
static void echo(struct reader *r) {
  unsigned char *out = NULL;
  size_t out_capacity = 0;
  for (;;) {
    if (fill(r, 2) != 0) break;
    const unsigned char *head = r->data + r->start;
    int opcode = head[0] & 0x0f, masked = head[1] & 0x80;
    uint64_t size = head[1] & 0x7f;
    size_t header = 2;
    if (size == 126) header = 4;
    if (size == 127) header = 10;
    if (fill(r, header + (masked ? 4 : 0)) != 0) break;
    head = r->data + r->start;
    if (size == 126) size = (uint64_t)head[2] << 8 | head[3];
    if (size == 127) {
      size = 0;
      for (int i = 2; i < 10; ++i) size = size << 8 | head[i];
    }
    /* Checked before the buffer grows, so a length above 268435456 ends the connection and no
       memory is reserved for it. */
    if (size > (1u << 28)) break;
    size_t mask_at = header;
    if (masked) header += 4;
    if (fill(r, header + (size_t)size) != 0) break;
    head = r->data + r->start;
    /* 10 is the longest header written below, so out has room for header and payload together. */
    if (out_capacity < size + 10) {
      unsigned char *grown = realloc(out, (size_t)size + 10);
      if (!grown) break;
      out = grown;
      out_capacity = (size_t)size + 10;
    }
    size_t out_header = 2;
    out[0] = (unsigned char)(0x80 | (opcode == 9 ? 10 : opcode));
    if (size < 126) {
      out[1] = (unsigned char)size;
    } else if (size < 65536) {
      /* For a size of 300 the header bytes after the first are 126, 1 and 44, since 300 = 1 * 256
         + 44. */
      out[1] = 126;
      out[2] = (unsigned char)(size >> 8);
      out[3] = (unsigned char)size;
      out_header = 4;
    } else {
      out[1] = 127;
      for (int i = 0; i < 8; ++i) out[2 + i] = (unsigned char)(size >> (56 - 8 * i));
      out_header = 10;
    }
    /* Byte i is XORed with mask byte i % 4, so payload byte 5 uses mask byte 1. */
    for (size_t i = 0; i < size; ++i)
      out[out_header + i] = masked ? head[header + i] ^ head[mask_at + i % 4] : head[header + i];
    /* Consumed before the pong test, so a skipped frame is not read again. */
    r->start += header + (size_t)size;
    if (opcode == 10) continue; /* an unasked pong */
    if (send_all(r->fd, out, out_header + (size_t)size) != 0 || opcode == 8) break;
  }
  free(out);
}

int main(void) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = 0, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  socklen_t size = sizeof address;
  /* Port 0 lets the kernel pick a port; getsockname writes the chosen one back into address. */
  if (listener < 0 || bind(listener, (struct sockaddr *)&address, sizeof address) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, (struct sockaddr *)&address, &size) != 0) {
    perror("websocket_echo_server");
    return 1;
  }
  printf("listening on http://127.0.0.1:%u/\n", (unsigned)ntohs(address.sin_port));
  /* stdout is fully buffered when it is a pipe, so without the flush a waiting parent would not
     see the line. */
  fflush(stdout);
  for (;;) {
    int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    struct reader r = {.fd = fd};
    if (handshake(&r) == 0) echo(&r);
    free(r.data);
    close(fd);
  }
}
