/*
 * Returns free glibc heap memory to the system, with no padding kept.
 */
#include "infra/heap_trim.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ostrel::infra {

void trim_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace ostrel::infra
