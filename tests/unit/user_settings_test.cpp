// The settings file of the tryout loop: whatever lies on disk, the program starts with
// sensible values and never an error; what it writes reads back the same.
#include "app/user_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "unit/odd_entries.h"
#include "unit/scratch_dir.h"

namespace ostrivel {
namespace {

using testing::ScratchDir;

// Value-initialised settings, expected whenever a text, file or path gives nothing usable; the
// rows below show them as no auto test, zoom 100, 9 points, no colours, checks on and line numbers
// off.
const UserSettings kDefaults{};

struct TextCase {
  const char* name;
  std::string text;
  UserSettings expected;
};

// Lets googletest show a failing parameter by its name alone rather than dumping the text's bytes
// and the settings.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

// Fills the fields in declaration order; checks and line_numbers default to their values in
// kDefaults, so most rows name only the first four, and every later field keeps its default
// initialiser.
UserSettings With(bool auto_test, int zoom, int points, bool colours, bool checks = true, bool line_numbers = false) {
  return {auto_test, zoom, points, colours, checks, line_numbers};
}

// Settings that differ from the defaults only in the page size fields.
UserSettings Sized(int width, int height, bool shown) {
  UserSettings settings;
  settings.page_width = width;
  settings.page_height = height;
  settings.page_size_shown = shown;
  return settings;
}

class SettingsText : public ::testing::TestWithParam<TextCase> {};

TEST_P(SettingsText, GivesTheExpectedSettings) {
  EXPECT_EQ(ParseUserSettings(GetParam().text), GetParam().expected) << GetParam().name;
}

// Each key is judged on its own, and a bad value drops only that setting: in zoom not a step, 123
// falls back to 100 while 12 points is kept, and in points too small, AutoTest still comes
// through. Booleans take only true and false, and keys count only under [Tryout]. Out-of-range
// numbers, however large or negative, are refused, and a page width of 50 or 0 discards the valid
// height 844 along with it.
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
        TextCase{"page size", "[Tryout]\nPageWidth=390\nPageHeight=844\nPageSizeShown=true\n", Sized(390, 844, true)},
        TextCase{"page size out of range", "[Tryout]\nPageWidth=50\nPageHeight=844\nPageSizeShown=true\n", kDefaults},
        TextCase{"page height alone", "[Tryout]\nPageWidth=0\nPageHeight=844\n", kDefaults},
        TextCase{"checks off", "[Tryout]\nSourceChecks=false\n", With(false, 100, 9, false, false)},
        TextCase{"line numbers on", "[Tryout]\nLineNumbers=true\n", With(false, 100, 9, false, true, true)},
        TextCase{"line numbers misspelt", "[Tryout]\nLineNumbers=on\n", kDefaults},
        TextCase{"zoom not a step", "[Tryout]\nPageZoom=123\nEditorPoints=12\n", With(false, 100, 12, false)},
        TextCase{"zoom far out of range", "[Tryout]\nPageZoom=99999999999\n", kDefaults},
        TextCase{"zoom negative", "[Tryout]\nPageZoom=-100\n", kDefaults},
        TextCase{"points too small", "[Tryout]\nEditorPoints=0\nAutoTest=true\n", With(true, 100, 9, false)},
        TextCase{"points too large", "[Tryout]\nEditorPoints=49\n", kDefaults},
        TextCase{"points not a number", "[Tryout]\nEditorPoints=large\n", kDefaults},
        TextCase{"boolean misspelt", "[Tryout]\nAutoTest=yes please\nSyntaxColours=1\n", With(false, 100, 9, true)}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so each other character of a
      // case name becomes an underscore: page size out of range turns into page_size_out_of_range.
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// Neither a missing folder on the way nor a folder standing at the file's name is an error: both
// read as the defaults.
TEST(UserSettingsFile, AMissingFileOrFolderGivesTheDefaults) {
  ScratchDir scratch;
  EXPECT_EQ(ReadUserSettings(scratch.path() + "/none/settings.conf"), kDefaults);
  EXPECT_EQ(ReadUserSettings(scratch.path()), kDefaults);  // a folder where the file should be
}

TEST(UserSettingsFile, AnUnreadableFileGivesTheDefaults) {
  ScratchDir scratch;
  const std::string path = scratch.WriteFile("settings.conf", "[Tryout]\nAutoTest=true\n");
  ::chmod(path.c_str(), 0);
  // Mode 0 keeps ordinary users out but not root, so the test is skipped whenever the file can
  // still be read and the check would prove nothing.
  if (::access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "the file stays readable here (run as root)";
  EXPECT_EQ(ReadUserSettings(path), kDefaults);
}

TEST(UserSettingsFile, WrittenSettingsReadBackWithTheFolderMade) {
  ScratchDir scratch;
  // Neither config nor config/ostrivel exists yet, so the write has to make both folders.
  const std::string path = scratch.path() + "/config/ostrivel/settings.conf";
  UserSettings settings = With(true, 250, 20, true, false, true);
  settings.page_width = 1920;
  settings.page_height = 1080;
  settings.page_size_shown = true;
  ASSERT_EQ(WriteUserSettings(path, settings), std::nullopt);
  EXPECT_EQ(ReadUserSettings(path), settings);
  // Written again: replaced whole, with no file of the write left beside it.
  ASSERT_EQ(WriteUserSettings(path, kDefaults), std::nullopt);
  EXPECT_EQ(ReadUserSettings(path), kDefaults);
  std::size_t entries = 0;
  // directory_iterator skips . and .., so a count of 1 means settings.conf alone.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path() + "/config/ostrivel")) ++entries;
  EXPECT_EQ(entries, 1u);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Only the owner may read or write the file; masking with 0777 drops the file type bits of
  // st_mode before comparing.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(UserSettingsFile, AnUnwritableFolderGivesTheReasonAndKeepsTheOldFile) {
  ScratchDir scratch;
  const std::string folder = scratch.Folder("locked");
  const std::string path = folder + "/settings.conf";
  // A first write, made while the folder is still writable, lays down the old file that the failed
  // write must leave alone.
  ASSERT_EQ(WriteUserSettings(path, With(true, 100, 9, false)), std::nullopt);
  ::chmod(folder.c_str(), 0500);
  // Root writes into a 0500 folder all the same, so write permission is given back before
  // skipping.
  if (::access(folder.c_str(), W_OK) == 0) {
    ::chmod(folder.c_str(), 0700);
    GTEST_SKIP() << "the folder stays writable here (run as root)";
  }
  // The result holds no value on success and the errno on failure, here EACCES from the locked
  // folder.
  EXPECT_EQ(WriteUserSettings(path, kDefaults), EACCES);
  ::chmod(folder.c_str(), 0700);
  // The folder is opened up again first, so this read sees the first write's values untouched.
  EXPECT_EQ(ReadUserSettings(path), With(true, 100, 9, false));
}

TEST(UserSettingsFile, AFolderNobodyMayWriteGivesTheReason) {
  // Even root makes no file in a process's /proc folder.
  EXPECT_NE(WriteUserSettings("/proc/self/settings.conf", kDefaults), std::nullopt);
}

// A regular file named config stands where a folder must be made, so the write fails and the read
// falls back to the defaults.
TEST(UserSettingsFile, AFileWhereTheFolderShouldBeGivesTheReason) {
  ScratchDir scratch;
  const std::string blocker = scratch.WriteFile("config", "not a folder");
  EXPECT_NE(WriteUserSettings(blocker + "/ostrivel/settings.conf", kDefaults), std::nullopt);
  EXPECT_EQ(ReadUserSettings(blocker + "/ostrivel/settings.conf"), kDefaults);
}

// Whatever a user's dotfiles put at the settings file's name, the start gets settings at once,
// reads no more than a settings file's worth, and says on stderr why the file was passed over.
TEST(UserSettingsFile, OddEntriesGiveTheDefaultsAtOnceWithANote) {
  const std::string values = "[Tryout]\nAutoTest=true\nPageZoom=150\n";
  // make returns false when it could not build the entry, and the ASSERT in the loop then ends the
  // test.
  const struct {
    const char* name;
    std::function<bool(const ScratchDir&, const std::string&)> make;
    UserSettings expected;
    const char* note;  // what the note on stderr says, or nullptr for none
  } cases[] = {
      {"regular file", [&](const ScratchDir&, const std::string& path) { testing::WriteFileBytes(path, values); return true; },
       With(true, 150, 9, false), nullptr},
      {"link to a regular file (dotfiles)",
       [&](const ScratchDir& scratch, const std::string& path) {
         return testing::MakeSymlink(scratch.WriteFile("dotfiles/settings.conf", values), path);
       },
       With(true, 150, 9, false), nullptr},
      {"link to /dev/zero", [](const ScratchDir&, const std::string& path) { return testing::MakeSymlink("/dev/zero", path); },
       kDefaults, "character device"},
      {"link to /dev/urandom",
       [](const ScratchDir&, const std::string& path) { return testing::MakeSymlink("/dev/urandom", path); }, kDefaults,
       "character device"},
      {"FIFO", [](const ScratchDir&, const std::string& path) { return testing::MakeFifo(path); }, kDefaults, "FIFO"},
      {"folder", [](const ScratchDir&, const std::string& path) { return testing::MakeFolderAt(path); }, kDefaults,
       "folder"},
      {"huge file", [&](const ScratchDir&, const std::string& path) {
         // 100 KiB of padding puts the file well past the read bound checked below, so even its
         // valid first lines give way to the defaults.
         testing::WriteFileBytes(path, values + std::string(100 * 1024, '#'));
         return true;
       }, kDefaults, "more than"},
      {"sparse 400 MB file",
       [](const ScratchDir&, const std::string& path) { return testing::MakeSparseFile(path, 400ull << 20); }, kDefaults,
       "more than"},
      {"dangling link",
       [](const ScratchDir&, const std::string& path) { return testing::MakeSymlink("/nonexistent/settings.conf", path); },
       kDefaults, "leads to nothing"},
      {"no file (the first start)", [](const ScratchDir&, const std::string&) { return true; }, kDefaults, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh scratch folder, so no entry from an earlier row stands at the path.
    ScratchDir scratch;
    const std::string path = scratch.path() + "/settings.conf";
    ASSERT_TRUE(c.make(scratch, path));
    UserSettings settings;
    ::testing::internal::CaptureStderr();
    const std::uint64_t read = testing::BytesReadBy([&] { settings = ReadUserSettings(path); });
    const std::string note = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings, c.expected);
    // The bound is 65536 + 1 + 4096 = 69633 bytes: a 64 KiB settings file, one byte more, and 4096
    // for the counting. The endless devices and the sparse 400 MB file must be given up within it.
    EXPECT_LE(read, 64 * 1024 + 1 + 4096) << "a settings file's worth, and the counting itself";
    if (c.note) {
      // A note has to name both the path and the reason it was passed over, for example character
      // device for the /dev links.
      EXPECT_NE(note.find(path), std::string::npos) << note;
      EXPECT_NE(note.find(c.note), std::string::npos) << note;
    } else {
      // A readable file, a link to one and a missing file all pass without a word on stderr.
      EXPECT_EQ(note, "");
    }
  }
}

// A settings file kept among dotfiles stays a link: the file it leads to gets the new text.
TEST(UserSettingsFile, ALinkedFileIsWrittenThroughAndStaysALink) {
  ScratchDir scratch;
  const std::string target = scratch.WriteFile("dotfiles/ostrivel.conf", "[Tryout]\nAutoTest=true\n");
  const std::string path = scratch.Folder("config/ostrivel") + "/settings.conf";
  // The link is relative, so it resolves from config/ostrivel two folders up into dotfiles.
  ASSERT_TRUE(testing::MakeSymlink("../../dotfiles/ostrivel.conf", path));
  const UserSettings settings = With(false, 200, 12, true);
  ASSERT_EQ(WriteUserSettings(path, settings), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  // The link keeps its own relative text instead of being replaced by a regular file or an
  // absolute link.
  EXPECT_EQ(std::filesystem::read_symlink(path), "../../dotfiles/ostrivel.conf");
  // The target's bytes are exactly what UserSettingsText gives for these settings.
  EXPECT_EQ(testing::ReadFileBytes(target), UserSettingsText(settings));
  EXPECT_EQ(ReadUserSettings(path), settings);
  std::size_t beside = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path() + "/dotfiles")) ++beside;
  EXPECT_EQ(beside, 1u) << "no file of the write is left beside the target";
}

TEST(UserSettingsFile, ALinkLeadingNowhereOrRoundInALoopGivesTheReason) {
  ScratchDir scratch;
  const std::string dangling = scratch.path() + "/dangling.conf", loop = scratch.path() + "/loop.conf";
  ASSERT_TRUE(testing::MakeSymlink(scratch.path() + "/gone/settings.conf", dangling));
  // A link that points to itself, so following it never ends.
  ASSERT_TRUE(testing::MakeSymlink(loop, loop));
  // Each failure comes back as its errno, and neither link is turned into a file.
  EXPECT_EQ(WriteUserSettings(dangling, kDefaults), ENOENT);
  EXPECT_EQ(WriteUserSettings(loop, kDefaults), ELOOP);
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_TRUE(std::filesystem::is_symlink(loop));
}

// A link to a device or a FIFO (/dev/null, to keep nothing) is never replaced by a file
// beside what it leads to, which for /dev and root would replace the device itself.
TEST(UserSettingsFile, ALinkToSomethingButAFileIsNotWrittenThrough) {
  ScratchDir scratch;
  const std::string fifo = scratch.path() + "/fifo", path = scratch.path() + "/settings.conf";
  ASSERT_TRUE(testing::MakeFifo(fifo));
  ASSERT_TRUE(testing::MakeSymlink(fifo, path));
  // A link that leads to a FIFO is refused with EINVAL, and the FIFO stays a FIFO.
  EXPECT_EQ(WriteUserSettings(path, kDefaults), EINVAL);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path())) ++entries;
  // Only the FIFO and the link remain, so no settings or temporary file was made in the folder.
  EXPECT_EQ(entries, 2u);
}

// Zoom moves along a fixed table and holds at 30 and 300. A value off the table goes to the
// nearest step in the direction asked: 123 goes up to 125 or down to 110, 5 up gives 30 and 5000
// down gives 300.
TEST(ZoomSteps, StepThroughTheTableAndStopAtItsEnds) {
  struct Case {
    int from, direction, to;
  } const cases[] = {
      {100, 1, 110}, {100, -1, 90}, {300, 1, 300}, {30, -1, 30}, {123, 1, 125}, {123, -1, 110}, {5, 1, 30}, {5000, -1, 300},
  };
  for (const auto& c : cases) EXPECT_EQ(NextPageZoom(c.from, c.direction), c.to) << c.from << " " << c.direction;
  // Editor points go from 9 up to 10 and stay put at either limit.
  EXPECT_EQ(NextEditorPoints(9, 1), 10);
  EXPECT_EQ(NextEditorPoints(kMinEditorPoints, -1), kMinEditorPoints);
  EXPECT_EQ(NextEditorPoints(kMaxEditorPoints, 1), kMaxEditorPoints);
}

}  // namespace
}  // namespace ostrivel
