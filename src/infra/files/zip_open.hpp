#pragma once
// Every ZIP archive the program opens, read or written, is opened through
// these. libzip fills two process-wide tables on its first open without a
// lock; an open that runs while another fills them can find them half
// filled, take the archive for read-only and refuse to create one ("Read-only
// archive"). These fill the tables once, under a once flag, before the first
// open, so opens on several threads at once are safe from the start.
#include <zip.h>

namespace ostrel::infra {

// zip_open_from_source, zip_fdopen and zip_open, with the same arguments,
// results and ownership rules.
zip_t* open_zip_source(zip_source_t* source, int flags, zip_error_t* error);
zip_t* open_zip_fd(int fd, int flags, int* error);
zip_t* open_zip_path(const char* path, int flags, int* error);

}  // namespace ostrel::infra
