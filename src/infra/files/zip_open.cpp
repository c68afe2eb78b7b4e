#include "infra/files/zip_open.hpp"

#include <mutex>

namespace ostrel::infra {
namespace {

// One throwaway open of an empty archive in memory fills the tables.
void fill_zip_library_tables() {
  static std::once_flag once;
  std::call_once(once, [] {
    zip_error_t error;
    zip_error_init(&error);
    if (zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error)) {
      if (zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error)) {
        zip_discard(archive);  // frees the source with it
      } else {
        zip_source_free(source);
      }
    }
    zip_error_fini(&error);
  });
}

}  // namespace

zip_t* open_zip_source(zip_source_t* source, int flags, zip_error_t* error) {
  fill_zip_library_tables();
  return zip_open_from_source(source, flags, error);
}

zip_t* open_zip_fd(int fd, int flags, int* error) {
  fill_zip_library_tables();
  return zip_fdopen(fd, flags, error);
}

zip_t* open_zip_path(const char* path, int flags, int* error) {
  fill_zip_library_tables();
  return zip_open(path, flags, error);
}

}  // namespace ostrel::infra
