/*
 * Lower-cases UTF-8 text through ICU, using a case map that each thread opens on first need and
 * keeps. Whenever ICU cannot do the work, the result falls back to ASCII lower-casing, so callers
 * get a string and no error.
 */
#include "infra/text/unicode_case.hpp"

#include <algorithm>
#include <memory>

#include <unicode/ucasemap.h>

#include "infra/text/ascii.hpp"

namespace ostrel::infra {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// One case map per thread: a map is not to be shared between threads while in use.
UCaseMap* root_case_map() {
  // The initializer runs once per thread; if opening fails, the null is kept and that thread stays
  // on the fallback.
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", 0, &status);
    return std::unique_ptr<UCaseMap, CaseMapCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return map.get();
}

}  // namespace

std::string unicode_lowercase(std::string_view text) {
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return ascii_lowercase(text);
  UCaseMap* map = root_case_map();
  // ICU takes lengths as int32_t, so larger texts must not reach the casts below.
  if (map == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX / 2)) return ascii_lowercase(text);
  // Lower-casing can lengthen the text, hence the slack; on overflow ICU reports the full length
  // needed, and the second attempt uses a buffer of that size.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Must be reset for each attempt, since ICU functions do nothing when handed a status that
    // already holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                                static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return ascii_lowercase(text);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return ascii_lowercase(text);
}

}  // namespace ostrel::infra
