// The settings file of the tryout loop: whatever lies on disk, the program starts with
// sensible values and never an error; what it writes reads back the same.
#include "app/user_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "unit/scratch_dir.h"

namespace ostrivel {
namespace {

using testing::ScratchDir;

const UserSettings kDefaults{};

struct TextCase {
  const char* name;
  std::string text;
  UserSettings expected;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

UserSettings With(bool auto_test, int zoom, int points, bool colours) { return {auto_test, zoom, points, colours}; }

class SettingsText : public ::testing::TestWithParam<TextCase> {};

TEST_P(SettingsText, GivesTheExpectedSettings) {
  EXPECT_EQ(ParseUserSettings(GetParam().text), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsText,
    ::testing::Values(
        TextCase{"empty", "", kDefaults},
        TextCase{"garbage", "\x01\xff\xfe garbage [[[ = ", kDefaults},
        TextCase{"binary zeros", std::string("\0\0\0[Tryout]\nAutoTest=true\n", 25), kDefaults},
        TextCase{"other group only", "[Other]\nAutoTest=true\n", kDefaults},
        TextCase{"all set", "[Tryout]\nAutoTest=true\nPageZoom=150\nEditorPoints=14\nSyntaxColours=true\n",
                 With(true, 150, 14, true)},
        TextCase{"some set", "[Tryout]\nSyntaxColours=true\n", With(false, 100, 9, true)},
        TextCase{"zoom not a step", "[Tryout]\nPageZoom=123\nEditorPoints=12\n", With(false, 100, 12, false)},
        TextCase{"zoom far out of range", "[Tryout]\nPageZoom=99999999999\n", kDefaults},
        TextCase{"zoom negative", "[Tryout]\nPageZoom=-100\n", kDefaults},
        TextCase{"points too small", "[Tryout]\nEditorPoints=0\nAutoTest=true\n", With(true, 100, 9, false)},
        TextCase{"points too large", "[Tryout]\nEditorPoints=49\n", kDefaults},
        TextCase{"points not a number", "[Tryout]\nEditorPoints=large\n", kDefaults},
        TextCase{"boolean misspelt", "[Tryout]\nAutoTest=yes please\nSyntaxColours=1\n", With(false, 100, 9, true)}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(UserSettingsFile, AMissingFileOrFolderGivesTheDefaults) {
  ScratchDir scratch;
  EXPECT_EQ(ReadUserSettings(scratch.path() + "/none/settings.conf"), kDefaults);
  EXPECT_EQ(ReadUserSettings(scratch.path()), kDefaults);  // a folder where the file should be
}

TEST(UserSettingsFile, AnUnreadableFileGivesTheDefaults) {
  ScratchDir scratch;
  const std::string path = scratch.WriteFile("settings.conf", "[Tryout]\nAutoTest=true\n");
  ::chmod(path.c_str(), 0);
  if (::access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "the file stays readable here (run as root)";
  EXPECT_EQ(ReadUserSettings(path), kDefaults);
}

TEST(UserSettingsFile, WrittenSettingsReadBackWithTheFolderMade) {
  ScratchDir scratch;
  const std::string path = scratch.path() + "/config/ostrivel/settings.conf";
  const UserSettings settings = With(true, 250, 20, true);
  ASSERT_EQ(WriteUserSettings(path, settings), std::nullopt);
  EXPECT_EQ(ReadUserSettings(path), settings);
  // Written again: replaced whole, with no file of the write left beside it.
  ASSERT_EQ(WriteUserSettings(path, kDefaults), std::nullopt);
  EXPECT_EQ(ReadUserSettings(path), kDefaults);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path() + "/config/ostrivel")) ++entries;
  EXPECT_EQ(entries, 1u);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(UserSettingsFile, AnUnwritableFolderGivesTheReasonAndKeepsTheOldFile) {
  ScratchDir scratch;
  const std::string folder = scratch.Folder("locked");
  const std::string path = folder + "/settings.conf";
  ASSERT_EQ(WriteUserSettings(path, With(true, 100, 9, false)), std::nullopt);
  ::chmod(folder.c_str(), 0500);
  if (::access(folder.c_str(), W_OK) == 0) {
    ::chmod(folder.c_str(), 0700);
    GTEST_SKIP() << "the folder stays writable here (run as root)";
  }
  EXPECT_EQ(WriteUserSettings(path, kDefaults), EACCES);
  ::chmod(folder.c_str(), 0700);
  EXPECT_EQ(ReadUserSettings(path), With(true, 100, 9, false));
}

TEST(UserSettingsFile, AFolderNobodyMayWriteGivesTheReason) {
  // Even root makes no file in a process's /proc folder.
  EXPECT_NE(WriteUserSettings("/proc/self/settings.conf", kDefaults), std::nullopt);
}

TEST(UserSettingsFile, AFileWhereTheFolderShouldBeGivesTheReason) {
  ScratchDir scratch;
  const std::string blocker = scratch.WriteFile("config", "not a folder");
  EXPECT_NE(WriteUserSettings(blocker + "/ostrivel/settings.conf", kDefaults), std::nullopt);
  EXPECT_EQ(ReadUserSettings(blocker + "/ostrivel/settings.conf"), kDefaults);
}

TEST(ZoomSteps, StepThroughTheTableAndStopAtItsEnds) {
  struct Case {
    int from, direction, to;
  } const cases[] = {
      {100, 1, 110}, {100, -1, 90}, {300, 1, 300}, {30, -1, 30}, {123, 1, 125}, {123, -1, 110}, {5, 1, 30}, {5000, -1, 300},
  };
  for (const auto& c : cases) EXPECT_EQ(NextPageZoom(c.from, c.direction), c.to) << c.from << " " << c.direction;
  EXPECT_EQ(NextEditorPoints(9, 1), 10);
  EXPECT_EQ(NextEditorPoints(kMinEditorPoints, -1), kMinEditorPoints);
  EXPECT_EQ(NextEditorPoints(kMaxEditorPoints, 1), kMaxEditorPoints);
}

}  // namespace
}  // namespace ostrivel
