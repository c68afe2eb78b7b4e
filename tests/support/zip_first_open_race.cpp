#include "support/zip_first_open_race.hpp"

#include <zip.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <thread>

namespace {

std::atomic<bool> hold_armed = false;
std::atomic<bool> held = false;
std::atomic<bool> let_go = false;

// Waits until `done` holds or `limit` has passed.
void wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// libzip calls this through its own exported symbol, so the program's
// definition takes its place. The fill asks for the read commands, stores
// them, then asks for the write commands, beginning with ZIP_SOURCE_BEGIN_WRITE.
extern "C" zip_int64_t zip_source_make_command_bitmap(zip_source_cmd_t first, ...) {
  if (first == ZIP_SOURCE_BEGIN_WRITE && hold_armed.exchange(false)) {
    held = true;
    wait_until([] { return let_go.load(); }, std::chrono::seconds(2));
  }
  zip_int64_t bitmap = ZIP_SOURCE_MAKE_COMMAND_BITMASK(first);
  va_list commands;
  va_start(commands, first);
  for (int command = va_arg(commands, int); command >= 0; command = va_arg(commands, int)) {
    bitmap |= ZIP_SOURCE_MAKE_COMMAND_BITMASK(command);
  }
  va_end(commands);
  return bitmap;
}

namespace ostrel::test {

FirstZipOpenRace race_first_zip_opens(const std::function<bool()>& first, const std::function<bool()>& second) {
  std::atomic<bool> first_done = false;
  bool first_ok = false;
  bool second_ok = false;
  hold_armed = true;
  std::thread first_thread([&] {
    first_ok = first();
    first_done = true;
  });
  wait_until([&] { return held.load() || first_done.load(); }, std::chrono::seconds(60));
  if (!held.load()) {
    hold_armed = false;
    first_thread.join();
    return FirstZipOpenRace::tables_already_filled;
  }
  std::thread second_thread([&] {
    second_ok = second();
    let_go = true;
  });
  second_thread.join();
  first_thread.join();
  if (!second_ok) return FirstZipOpenRace::second_failed;
  return first_ok ? FirstZipOpenRace::both_opened : FirstZipOpenRace::first_failed;
}

}  // namespace ostrel::test
