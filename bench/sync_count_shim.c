// Preloaded into a program (LD_PRELOAD) to count its renames and syncs and,
// optionally, to make every sync as slow as a network or slow home disk.
//
// OSTREL_SYNC_SHIM_COUNTS: a file of at least sizeof(struct sync_counts)
// bytes, mapped shared, so the process that made it reads the counts while
// the program runs. OSTREL_SYNC_SHIM_DELAY_US: microseconds each fsync and
// fdatasync sleeps before it syncs. Counted are the calls through the C
// library: rename, renameat and renameat2; fsync and fdatasync; and of the
// renames those of a file synced before (the path it had when synced is
// among the last 64 synced), the synced replaces.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

struct sync_counts {
  _Atomic uint64_t renames;
  _Atomic uint64_t syncs;
  _Atomic uint64_t synced_renames;
};

static struct sync_counts* counts;
static long delay_us;

// The paths of the files synced last, for telling a synced replace.
enum { kSyncedPaths = 64, kPathBytes = 512 };
static char synced_paths[kSyncedPaths][kPathBytes];
static unsigned next_synced_path;
static pthread_mutex_t synced_paths_lock = PTHREAD_MUTEX_INITIALIZER;

static void path_of_fd(int fd, char* path) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, kPathBytes - 1);
  path[length > 0 ? length : 0] = 0;
}

// `name` of the folder `dir` (AT_FDCWD: of the working folder) as a full path.
static void path_at(int dir, const char* name, char* path) {
  if (name[0] == '/' || dir == AT_FDCWD) {
    snprintf(path, kPathBytes, "%s", name);
    return;
  }
  path_of_fd(dir, path);
  size_t used = strlen(path), more = strlen(name);
  if (used + 1 + more >= kPathBytes) {
    path[0] = 0;  // too long to tell: counted as not synced
    return;
  }
  path[used] = '/';
  memcpy(path + used + 1, name, more + 1);
}

static void note_synced(int fd) {
  if (!counts) return;
  char path[kPathBytes];
  path_of_fd(fd, path);
  pthread_mutex_lock(&synced_paths_lock);
  memcpy(synced_paths[next_synced_path++ % kSyncedPaths], path, kPathBytes);
  pthread_mutex_unlock(&synced_paths_lock);
}

static void note_rename(int dir, const char* from) {
  if (!counts) return;
  atomic_fetch_add(&counts->renames, 1);
  char path[kPathBytes];
  path_at(dir, from, path);
  int synced = 0;
  pthread_mutex_lock(&synced_paths_lock);
  for (unsigned i = 0; i < kSyncedPaths && !synced; ++i) synced = path[0] && strcmp(synced_paths[i], path) == 0;
  pthread_mutex_unlock(&synced_paths_lock);
  if (synced) atomic_fetch_add(&counts->synced_renames, 1);
}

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

static void counted_sync(int fd) {
  if (counts) atomic_fetch_add(&counts->syncs, 1);
  note_synced(fd);
  if (delay_us > 0) {
    struct timespec wait = {delay_us / 1000000, (delay_us % 1000000) * 1000};
    while (nanosleep(&wait, &wait) != 0) {
    }
  }
}

// The C library's own function of that name; `*(void**)&` is how POSIX has dlsym's answer taken as a function.
#define REAL(name, ...)                                                  \
  typedef __VA_ARGS__;                                                   \
  static real_##name##_t real_##name;                                    \
  if (!real_##name) *(void**)(&real_##name) = dlsym(RTLD_NEXT, #name)

int fsync(int fd) {
  REAL(fsync, int (*real_fsync_t)(int));
  counted_sync(fd);
  return real_fsync(fd);
}

int fdatasync(int fd) {
  REAL(fdatasync, int (*real_fdatasync_t)(int));
  counted_sync(fd);
  return real_fdatasync(fd);
}

int rename(const char* from, const char* to) {
  REAL(rename, int (*real_rename_t)(const char*, const char*));
  note_rename(AT_FDCWD, from);
  return real_rename(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  REAL(renameat, int (*real_renameat_t)(int, const char*, int, const char*));
  note_rename(from_dir, from);
  return real_renameat(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  REAL(renameat2, int (*real_renameat2_t)(int, const char*, int, const char*, unsigned int));
  note_rename(from_dir, from);
  return real_renameat2(from_dir, from, to_dir, to, flags);
}
