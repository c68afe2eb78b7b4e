#include "chat/scheduler/scheduler_local_time.hpp"

#include <cstdlib>
#include <ctime>

#include <fmt/core.h>

namespace ostrel::chat {

namespace {

std::tm local_tm(std::chrono::sys_seconds instant) {
  const std::time_t seconds = static_cast<std::time_t>(instant.time_since_epoch().count());
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

bool read_number(std::string_view text, std::size_t pos, std::size_t width, int& out) {
  out = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

LocalClockFields local_clock_fields(std::chrono::sys_seconds instant) {
  const std::tm local = local_tm(instant);
  return {.hour = local.tm_hour, .minute = local.tm_min};
}

std::string format_local_time(std::chrono::sys_seconds instant, const char* format) {
  const std::tm local = local_tm(instant);
  char buffer[128];
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, length);
}

std::string local_zone_text(std::chrono::sys_seconds instant) {
  const std::tm local = local_tm(instant);
  const long offset = local.tm_gmtoff / 60;
  const long magnitude = std::labs(offset);
  return fmt::format("{} {}{:02}:{:02}", format_local_time(instant, "%Z"), offset < 0 ? '-' : '+', magnitude / 60,
                     magnitude % 60);
}

std::expected<std::chrono::sys_seconds, std::string> local_datetime_to_instant(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  const bool shaped = text.size() == 16 && text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':' &&
                      read_number(text, 0, 4, year) && read_number(text, 5, 2, month) &&
                      read_number(text, 8, 2, day) && read_number(text, 11, 2, hour) &&
                      read_number(text, 14, 2, minute);
  if (!shaped) return std::unexpected(fmt::format("local_datetime must be in YYYY-MM-DD HH:MM format: {}", text));
  std::tm wanted{};
  wanted.tm_year = year - 1900;
  wanted.tm_mon = month - 1;
  wanted.tm_mday = day;
  wanted.tm_hour = hour;
  wanted.tm_min = minute;
  wanted.tm_isdst = -1;
  std::tm resolved = wanted;
  const std::time_t seconds = std::mktime(&resolved);
  // mktime moves fields that overflow (a 31 April, 25:00, a skipped hour):
  // only a time that reads back unchanged exists in the zone.
  const bool exists = seconds != static_cast<std::time_t>(-1) && resolved.tm_year == wanted.tm_year &&
                      resolved.tm_mon == wanted.tm_mon && resolved.tm_mday == wanted.tm_mday &&
                      resolved.tm_hour == wanted.tm_hour && resolved.tm_min == wanted.tm_min;
  if (!exists) return std::unexpected(fmt::format("local_datetime does not exist in the local time zone: {}", text));
  return std::chrono::sys_seconds(std::chrono::seconds(seconds));
}

}  // namespace ostrel::chat
