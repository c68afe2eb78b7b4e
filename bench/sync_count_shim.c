// Preloaded into a program (LD_PRELOAD) to count its renames and syncs and,
// optionally, to make every sync as slow as a network or slow home disk.
//
// OSTREL_SYNC_SHIM_COUNTS: a file of at least sizeof(struct sync_counts)
// bytes, mapped shared, so the process that made it reads the counts while
// the program runs. OSTREL_SYNC_SHIM_DELAY_US: microseconds each fsync and
// fdatasync sleeps before it syncs. Counted are the calls through the C
// library: rename, renameat and renameat2; fsync and fdatasync.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

struct sync_counts {
  _Atomic uint64_t renames;
  _Atomic uint64_t syncs;
};

static struct sync_counts* counts;
static long delay_us;

__attribute__((constructor)) static void start_counting(void) {
  const char* path = getenv("OSTREL_SYNC_SHIM_COUNTS");
  if (path && *path) {
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      void* mapped = mmap(NULL, sizeof *counts, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (mapped != MAP_FAILED) counts = mapped;
      close(fd);
    }
  }
  const char* delay = getenv("OSTREL_SYNC_SHIM_DELAY_US");
  if (delay) delay_us = strtol(delay, NULL, 10);
}

static void counted_sync(void) {
  if (counts) atomic_fetch_add(&counts->syncs, 1);
  if (delay_us > 0) {
    struct timespec wait = {delay_us / 1000000, (delay_us % 1000000) * 1000};
    while (nanosleep(&wait, &wait) != 0) {
    }
  }
}

static void counted_rename(void) {
  if (counts) atomic_fetch_add(&counts->renames, 1);
}

// The C library's own function of that name; `*(void**)&` is how POSIX has dlsym's answer taken as a function.
#define REAL(name, ...)                                                  \
  typedef __VA_ARGS__;                                                   \
  static real_##name##_t real_##name;                                    \
  if (!real_##name) *(void**)(&real_##name) = dlsym(RTLD_NEXT, #name)

int fsync(int fd) {
  REAL(fsync, int (*real_fsync_t)(int));
  counted_sync();
  return real_fsync(fd);
}

int fdatasync(int fd) {
  REAL(fdatasync, int (*real_fdatasync_t)(int));
  counted_sync();
  return real_fdatasync(fd);
}

int rename(const char* from, const char* to) {
  REAL(rename, int (*real_rename_t)(const char*, const char*));
  counted_rename();
  return real_rename(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  REAL(renameat, int (*real_renameat_t)(int, const char*, int, const char*));
  counted_rename();
  return real_renameat(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  REAL(renameat2, int (*real_renameat2_t)(int, const char*, int, const char*, unsigned int));
  counted_rename();
  return real_renameat2(from_dir, from, to_dir, to, flags);
}
