#pragma once
// Two ZIP opens raced at the one moment where libzip's first open of a
// process is unsafe: that open fills two process-wide tables without a lock,
// and is held here after filling the first and before the second while the
// second open runs on another thread. Programs that use this link a
// replacement for libzip's zip_source_make_command_bitmap (the result its
// manual gives, a bit for each command) that holds the first open there.
#include <functional>

namespace ostrel::test {

enum class FirstZipOpenRace {
  both_opened = 0,
  second_failed = 1,
  first_failed = 2,
  tables_already_filled = 3,  // libzip had opened an archive in this process before
};

// Runs `first` on one thread and, once libzip holds it midway through its
// first fill, `second` on another; `first` is let go when `second` returns,
// or after 2 s (a second open that waits for the fill to end). Each returns
// whether its archive opened. Meant for a process of its own that has opened
// no archive yet: a death test of the "threadsafe" style, which runs the
// test again in a new program.
FirstZipOpenRace race_first_zip_opens(const std::function<bool()>& first, const std::function<bool()>& second);

}  // namespace ostrel::test
