// Archives opened on several threads from the first open of a process on:
// libzip fills its tables on that open without a lock, and an archive created
// while the fill is half done was refused as "Read-only archive".
#include "infra/files/zip_open.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "infra/files/zip_archive.hpp"
#include "support/temp_home.hpp"
#include "support/zip_first_open_race.hpp"

namespace ostrel::infra {
namespace {

// An archive of no entries: its end record alone.
const std::string kEmptyArchive = std::string("PK\x05\x06", 4) + std::string(18, '\0');

// Each case runs in a new program (the "threadsafe" style), where no archive
// was opened before.
TEST(ZipOpen, AnArchiveCreatedWhileTheFirstOpenOfTheProcessIsUnderWayOpens) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempHome home;
  const std::filesystem::path path = home.path() / "out.zip";
  const auto read_the_empty_archive = [] { return ZipReader::open_bytes(kEmptyArchive).has_value(); };
  const auto create_an_archive_file = [&] {
    auto writer = ZipWriter::create(path, std::chrono::system_clock::now());
    return writer && writer->add_file("a.txt", "a") && writer->finish();
  };
  const auto create_an_archive_in_memory = [] {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = source ? open_zip_source(source, ZIP_TRUNCATE, &error) : nullptr;
    if (archive) zip_discard(archive);
    if (!archive && source) zip_source_free(source);
    zip_error_fini(&error);
    return archive != nullptr;
  };
  EXPECT_EXIT(std::_Exit(static_cast<int>(test::race_first_zip_opens(read_the_empty_archive, create_an_archive_file))),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      std::_Exit(static_cast<int>(test::race_first_zip_opens(create_an_archive_in_memory, create_an_archive_file))),
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ostrel::infra
