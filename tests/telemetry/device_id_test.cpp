/*
 * Checks how a device id is derived, stored and read back, working on the file telemetry_device_id
 * inside a temporary home that each file-based test creates for itself. The first call writes the
 * id and reports created; later calls return the stored text and report it as not created.
 */
#include "telemetry/device_id.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "infra/hashing.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

using namespace ostrel::telemetry;
namespace fs = std::filesystem;

namespace {

using ostrel::test::read_text;

TEST(DeviceId, DerivedFromThePlatformIdWithTheFixedPrefix) {
  EXPECT_EQ(device_id_from_platform_id("abc"),
            ostrel::infra::sha256_hex("telemetry_device_id:v1:linux:abc"));
  // SHA-256 gives 32 bytes, so its hex form has 64 characters.
  EXPECT_EQ(device_id_from_platform_id("abc").size(), 64u);
}

TEST(DeviceId, CreatedOnceThenReadBack) {
  ostrel::test::TempHome home;
  auto first = get_or_create_device_id();
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->created);
  auto platform_id = read_platform_id();
  // A machine may have no readable platform id. The id then cannot be predicted, so only its
  // length is checked.
  if (platform_id) EXPECT_EQ(first->id, device_id_from_platform_id(*platform_id));
  else EXPECT_EQ(first->id.size(), 36u);
  fs::path file = home.user_data_root() / "telemetry_device_id";
  EXPECT_EQ(read_text(file), first->id) << "no line end";

  auto second = get_or_create_device_id();
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->created);
  EXPECT_EQ(second->id, first->id);
}

TEST(DeviceId, StoredTextIsTrimmedAndABlankFileCountsAsMissing) {
  ostrel::test::TempHome home;
  fs::path file = home.user_data_root() / "telemetry_device_id";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "  my-device\n";
  auto read = get_or_create_device_id();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, "my-device");
  EXPECT_FALSE(read->created);

  // Truncating leaves whitespace alone in the file, which trims to nothing and so forces a new id.
  std::ofstream(file, std::ios::trunc) << " \n\t";
  auto remade = get_or_create_device_id();
  ASSERT_TRUE(remade);
  EXPECT_TRUE(remade->created);
  EXPECT_FALSE(remade->id.empty());
  EXPECT_EQ(read_text(file), remade->id);
}

TEST(DeviceId, UnwritableFileIsAnError) {
  ostrel::test::TempHome home;
  // A non-empty folder at the file's path can be neither opened for writing nor replaced by a
  // rename.
  fs::create_directories(home.user_data_root() / "telemetry_device_id" / "blocker");
  auto result = get_or_create_device_id();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to write device_id: ")) << result.error();
}

}  // namespace
