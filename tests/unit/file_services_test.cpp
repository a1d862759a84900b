/*
 * Tests file services that name, write and replace files. MakeTempFileName builds numbered ".tmp"
 * names from an injected TempNameSource. WriteBytesToFile, WriteNewTempFile and NewTempFileInParts
 * write byte arrays. ReplaceFileContents saves either by creating a new file beside the old one
 * and renaming it over, or, where that could not keep links, owner, mode or attributes, by writing
 * in place. Failures are injected by installing a FileSystemCalls table of lambdas through
 * ScopedFileSystemCalls inside a block. Fixture tests each work in a fresh mkdtemp folder under
 * umask 022, and Entries() shows what a step left behind.
 */
#include "fileio/file_services.h"

#include <fcntl.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "fileio/error_reason.h"
#include "fileio/file_system_calls.h"
#include "file_bytes.h"

namespace ostrivel {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;
using ostrivel::testing::ReadFileBytes;
using ostrivel::testing::WriteFileBytes;

// ---- Helpers -------------------------------------------------------------------------------

std::string Hex(std::string_view bytes) {
  std::ostringstream out;
  static constexpr char kDigits[] = "0123456789abcdef";
  // Each byte becomes two lowercase digits and a space, high nibble first; for example 0xd6 gives
  // "d6 ".
  for (unsigned char byte : bytes) out << kDigits[byte >> 4] << kDigits[byte & 15] << ' ';
  return out.str();
}

// Byte-for-byte comparison that shows both sides in hexadecimal and where they part.
::testing::AssertionResult SameBytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // The four-iterator std::mismatch stops at the shorter end, so when one side is a prefix of the
  // other, the reported offset is the shorter length.
  const auto mismatch =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  return ::testing::AssertionFailure()
         << "bytes differ at offset " << (mismatch.first - expected.begin()) << "\n  expected ("
         << expected.size() << "): " << Hex(expected) << "\n  actual   (" << actual.size()
         << "): " << Hex(actual);
}

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  // lstat reads a link's own mode rather than its target's, and 0 stands for a missing path. The
  // 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file type.
  if (::lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

std::uint32_t ParseHexName(const std::string& path) {
  // Parses the part after the last "/". stoul in base 16 stops at the "." of ".tmp", so
  // "/t/1a.tmp" gives 0x1a.
  const auto start = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  return static_cast<std::uint32_t>(std::stoul(path.substr(start), nullptr, 16));
}

// The counter value the next MakeTempFileName call will add (found with one call at tick 0).
std::uint32_t NextCounterValue() {
  const TempNameSource probe{[] { return 0u; }, [] { return std::nullopt; },
                             [](const std::string&) { return false; }};
  // With tick 0, the name holds the counter alone. The probe call itself uses up that value, hence
  // the + 1.
  return ParseHexName(MakeTempFileName("", probe)) + 1;
}

// A source whose next call starts from `number` in `dir`, testing names with lstat.
TempNameSource SourceStartingAt(std::uint32_t number, std::string dir) {
  // This assumes the name number is tick plus counter. Unsigned subtraction wraps, so any target
  // works: with next counter 5 and number 0x5000, the tick is 0x4ffb. NextCounterValue advances
  // the counter, so no other MakeTempFileName call may come between this and the call under test.
  const std::uint32_t tick = number - NextCounterValue();
  return {[tick] { return tick; }, [dir] { return std::optional<std::string>(dir); },
          TempNameSource::System().exists};
}

// Every test works in a folder of its own, removed afterwards, with a known umask.
class FileServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrivel-fs-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the pattern is a mutable string passed through
    // data().
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // A fixed umask makes new-file modes predictable (0644 in the umask test). The previous mask
    // is restored in TearDown.
    saved_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(saved_umask_);
    std::error_code ignored;
    // The error_code overload keeps a failing cleanup from throwing out of TearDown.
    fs::remove_all(dir_, ignored);
  }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }

  fs::path dir_;
  mode_t saved_umask_ = 0;
};

// ---- MakeTempFileName ----------------------------------------------------------------------

TEST(MakeTempFileNameTest, CallsInTheSameTickGiveNumbersOneApart) {
  // A constant tick and an exists that always answers "free" isolate the counter: two calls in the
  // same tick must still give different names.
  const TempNameSource source{[] { return 0x1000u; }, [] { return std::string("/t"); },
                              [](const std::string&) { return false; }};
  const std::string first = MakeTempFileName(std::nullopt, source);
  const std::string second = MakeTempFileName(std::nullopt, source);
  EXPECT_THAT(first, MatchesRegex("/t/[0-9a-f]+\\.tmp"));
  EXPECT_EQ(ParseHexName(second), ParseHexName(first) + 1);
}

TEST(MakeTempFileNameTest, DirectoryGetsOneSeparatorAndEmptyDirectoryGivesBareName) {
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> system_dir;
    std::string expected_prefix;
  };
  const Case cases[] = {
      {"/given", "/sys", "/given/"},     // separator added
      {"/given/", "/sys", "/given/"},    // not added twice
      {"rel", "/sys", "rel/"},           // a relative folder is taken as it is
      {std::nullopt, "/sys", "/sys/"},   // the system's folder without one
      {std::nullopt, "/sys/", "/sys/"},  // nor twice to the system one
      {"", "/sys", ""},                  // an empty folder gives a bare name
      {std::nullopt, std::nullopt, ""},  // so does an unknown system folder
  };
  for (const Case& c : cases) {
    const TempNameSource source{[] { return 0x1au; }, [&c] { return c.system_dir; },
                                [](const std::string&) { return false; }};
    // The given folder is passed as an optional view. nullopt asks for the source's system folder,
    // while an empty string is a real, empty folder.
    const std::optional<std::string_view> given =
        c.given ? std::optional<std::string_view>(*c.given) : std::nullopt;
    const std::string name = MakeTempFileName(given, source);
    SCOPED_TRACE(name);
    EXPECT_EQ(name.substr(0, c.expected_prefix.size()), c.expected_prefix);
    EXPECT_THAT(name.substr(c.expected_prefix.size()), MatchesRegex("[0-9a-f]+\\.tmp"));
  }
}

TEST(MakeTempFileNameTest, NumberIsWrittenInLowercaseHexWithoutLeadingZeros) {
  const struct {
    std::uint32_t number;
    std::string name;
  } cases[] = {
      {0, "0.tmp"}, {0x1a, "1a.tmp"}, {0xabcdef, "abcdef.tmp"}, {0xffffffff, "ffffffff.tmp"}};
  for (const auto& c : cases) {
    // The lstat-based exists is replaced because an empty folder means a bare name, which would
    // otherwise be tested against whatever the current directory holds.
    TempNameSource source = SourceStartingAt(c.number, "");
    source.exists = [](const std::string&) { return false; };
    EXPECT_EQ(MakeTempFileName("", source), c.name);
  }
}

TEST(MakeTempFileNameTest, NextNumberAfterFfffffffIsZero) {
  TempNameSource source = SourceStartingAt(0xffffffff, "/t");
  // Only ffffffff.tmp is taken, so the number after it has to wrap to 0.
  source.exists = [](const std::string& path) { return path == "/t/ffffffff.tmp"; };
  EXPECT_EQ(MakeTempFileName(std::nullopt, source), "/t/0.tmp");
}

TEST_F(FileServicesTest, TakenNamesAreSkippedWhateverTheEntryIs) {
  // A file, a folder and a dangling link all hold a name.
  WriteFileBytes(dir_ / "5000.tmp", "x");
  fs::create_directory(dir_ / "5001.tmp");
  fs::create_symlink(dir_ / "nowhere", dir_ / "5002.tmp");
  // The real lstat test is used here, so a dangling link counts as taken even though following it
  // would find nothing.
  const TempNameSource source = SourceStartingAt(0x5000, dir_.string());
  EXPECT_EQ(MakeTempFileName(std::nullopt, source), (dir_ / "5003.tmp").string());
  EXPECT_EQ(Entries().size(), 3u) << "a name is only tested, never created";
}

TEST(MakeTempFileNameTest, SystemSourceNamesAFreeEntryInGlibTemporaryDirectory) {
  std::string expected_dir = g_get_tmp_dir();
  // The expected prefix is made to end in exactly one "/", as the generated names do.
  if (expected_dir.back() != '/') expected_dir += '/';
  const std::string name = MakeTempFileName();
  ASSERT_EQ(name.substr(0, expected_dir.size()), expected_dir);
  EXPECT_THAT(name.substr(expected_dir.size()), MatchesRegex("[0-9a-f]+\\.tmp"));
  // symlink_status does not follow links, so even a dangling link of that name would fail this
  // check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
}

// ---- WriteBytesToFile ----------------------------------------------------------------------

TEST_F(FileServicesTest, WriteBytesToFileWithoutUsableNameGivesFalseAndCreatesNothing) {
  const fs::path previous = fs::current_path();
  // The current directory is moved so that a name resolved against it would land in dir_ and show
  // in Entries(). It is restored before that check.
  fs::current_path(dir_);  // where a bare name would land
  EXPECT_FALSE(WriteBytesToFile("", {"abc"}));
  // The zero byte would otherwise cut the name to "a".
  EXPECT_FALSE(WriteBytesToFile(std::string_view("a\0b", 3), {"abc"}));
  fs::current_path(previous);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(FileServicesTest, WriteBytesToFileReplacesTheWholeFile) {
  struct Case {
    const char* what;
    std::optional<std::string> old_content;
    std::string bytes;
  };
  const Case cases[] = {
      {"one empty array creates an empty file", std::nullopt, ""},
      {"one empty array cuts an existing file", "old content", ""},
      {"a longer old file keeps no tail", "0123456789abcdef", "new"},
      {"zero bytes are written", std::nullopt, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir_ / "out.htm";
    // Removing the file first lets each case start from its own old content, or from none.
    fs::remove(file);
    if (c.old_content) WriteFileBytes(file, *c.old_content);
    EXPECT_TRUE(WriteBytesToFile(file.string(), {c.bytes}));
    EXPECT_TRUE(SameBytes(c.bytes, ReadFileBytes(file)));
  }
}

TEST_F(FileServicesTest, WriteBytesToFilePutsSeveralArraysOneAfterAnother) {
  const fs::path file = dir_ / "out.htm";
  WriteFileBytes(file, "zz");
  // The empty array adds nothing and does not stop later arrays. The old "zz" must be gone
  // entirely.
  EXPECT_TRUE(WriteBytesToFile(file.string(), {"<p>", "", "\xd6\xd0\r\n", "</p>"}));
  EXPECT_TRUE(SameBytes("<p>\xd6\xd0\r\n</p>", ReadFileBytes(file)));
}

TEST_F(FileServicesTest, WriteBytesToFileReportsFailuresAsFalse) {
  // The three targets fail in different ways: a parent folder that does not exist, a folder as the
  // target, and a device whose writes fail.
  EXPECT_FALSE(WriteBytesToFile((dir_ / "missing" / "a.htm").string(), {"abc"}));
  fs::create_directory(dir_ / "folder");
  EXPECT_FALSE(WriteBytesToFile((dir_ / "folder").string(), {"abc"}));
  EXPECT_FALSE(WriteBytesToFile("/dev/full", {"abc"})) << "a full device fails the write";
}

// Write calls that hand over at most `chunk` bytes and are interrupted every third time.
FileSystemCalls ChoppyWrites(std::size_t chunk) {
  FileSystemCalls calls = FileSystemCalls::Real();
  // The count persists across calls because the lambda is mutable. With chunk 2 and "<html>", the
  // calls go: 2 bytes, 2 bytes, EINTR, 2 bytes. The caller must therefore loop on short writes and
  // retry after EINTR.
  calls.write = [chunk, count = 0](int fd, const void* data, size_t size) mutable -> ssize_t {
    if (++count % 3 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, data, std::min(size, chunk));
  };
  return calls;
}

// Write calls that fail with `error` once `allowed` bytes have gone through.
FileSystemCalls WritesFailingAfter(std::size_t allowed, int error) {
  FileSystemCalls calls = FileSystemCalls::Real();
  calls.write = [allowed, error, done = std::size_t{0}](int fd, const void* data,
                                                        size_t size) mutable -> ssize_t {
    // done counts the bytes actually accepted, and the last write is shortened to allowed - done
    // so the total stops exactly at allowed. With 5 allowed, "first" passes whole and the next
    // write fails; with 0 allowed, the first write fails.
    if (done >= allowed) {
      errno = error;
      return -1;
    }
    const ssize_t written = ::write(fd, data, std::min(size, allowed - done));
    if (written > 0) done += static_cast<std::size_t>(written);
    return written;
  };
  return calls;
}

// Sets errno and gives -1, as a failing call does.
int Fail(int error) {
  errno = error;
  return -1;
}

// The real calls with one of them replaced.
template <typename Member, typename Replacement>
FileSystemCalls WithCall(Member FileSystemCalls::*call, Replacement replacement) {
  FileSystemCalls calls = FileSystemCalls::Real();
  // Member is deduced from the pointer to member, so one helper can replace any call in the table.
  calls.*call = replacement;
  return calls;
}

TEST_F(FileServicesTest, WriteBytesToFileResumesPartialAndInterruptedWrites) {
  ScopedFileSystemCalls choppy(ChoppyWrites(2));
  const fs::path file = dir_ / "out.htm";
  // With 2-byte chunks, the writing must resume both inside an array and across the borders
  // between the three arrays.
  EXPECT_TRUE(WriteBytesToFile(file.string(), {"<html>", "\xd6\xd0\xce\xc4", "</html>"}));
  EXPECT_TRUE(SameBytes("<html>\xd6\xd0\xce\xc4</html>", ReadFileBytes(file)));
}

TEST_F(FileServicesTest, WriteBytesToFileStopsAtAFailedWriteAndKeepsWhatWasWritten) {
  ScopedFileSystemCalls full_disk(WritesFailingAfter(5, ENOSPC));
  const fs::path file = dir_ / "out.htm";
  // With 5 bytes allowed, "first" is written whole and the first write of "second" fails. The file
  // must hold exactly "first", so nothing after the failure is attempted and the partial file is
  // not deleted.
  EXPECT_FALSE(WriteBytesToFile(file.string(), {"first", "second", "third"}));
  EXPECT_TRUE(SameBytes("first", ReadFileBytes(file)));
}

TEST_F(FileServicesTest, WriteBytesToFileReportsAFailedClose) {
  FileSystemCalls calls = FileSystemCalls::Real();
  // The descriptor is really closed before EIO is reported, so no descriptor leaks, while the
  // function still has to turn the failed close into false.
  calls.close = [](int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
  };
  ScopedFileSystemCalls failing_close(calls);
  EXPECT_FALSE(WriteBytesToFile((dir_ / "out.htm").string(), {"abc"}));
}

// ---- WriteNewTempFile ----------------------------------------------------------------------

TempNameSource SourceIn(const fs::path& dir) {
  TempNameSource source = TempNameSource::System();
  // Keeps the real counter and lstat test and changes only the folder the names go into.
  source.temp_dir = [dir] { return std::optional<std::string>(dir.string()); };
  return source;
}

TEST_F(FileServicesTest, WriteNewTempFileWritesExactBytesIntoAnOwnerOnlyFile) {
  const std::string bytes = "<html>\r\n\xd6\xd0</html>";
  const NewTempFile result = WriteNewTempFile(bytes, SourceIn(dir_));
  ASSERT_TRUE(result.written);
  EXPECT_EQ(fs::path(result.path).parent_path(), dir_);
  EXPECT_THAT(fs::path(result.path).filename().string(), MatchesRegex("[0-9a-f]+\\.tmp"));
  EXPECT_TRUE(SameBytes(bytes, ReadFileBytes(result.path)));
  // Owner-only, even though the fixture's umask 022 alone would give 0644.
  EXPECT_EQ(ModeOf(result.path), 0600u);
}

TEST_F(FileServicesTest, WriteNewTempFileNeverFollowsALinkPlantedAfterTheNameWasTested) {
  const fs::path victim = dir_ / "victim";
  WriteFileBytes(victim, "precious");
  ::chmod(victim.c_str(), 0644);
  // Another user wins the race: right after the first free-name test a link appears there.
  std::string planted;
  TempNameSource source = SourceIn(dir_);
  // exists is asked once per candidate name. On the first free name, it plants a link to victim
  // and still answers "free", imitating a link that appears between the name test and the create.
  source.exists = [&planted, &victim, lstat_exists = source.exists](const std::string& path) {
    if (lstat_exists(path)) return true;
    if (planted.empty()) {
      planted = path;
      fs::create_symlink(victim, path);
    }
    return false;
  };

  const NewTempFile result = WriteNewTempFile("<p>preview</p>", source);

  ASSERT_FALSE(planted.empty());
  ASSERT_TRUE(result.written);
  // A different path shows the file was not created through the planted name.
  EXPECT_NE(result.path, planted);
  EXPECT_TRUE(SameBytes("precious", ReadFileBytes(victim)));
  EXPECT_EQ(ModeOf(victim), 0644u);
  EXPECT_EQ(fs::read_symlink(planted), victim)
      << "the planted link is neither followed nor replaced";
  EXPECT_TRUE(SameBytes("<p>preview</p>", ReadFileBytes(result.path)));
}

TEST_F(FileServicesTest, WriteNewTempFileInAMissingFolderGivesNoPath) {
  const NewTempFile result = WriteNewTempFile("abc", SourceIn(dir_ / "missing"));
  EXPECT_TRUE(result.path.empty());
  // Nothing could be created, so there is no path, and the errno of the failed create is passed
  // up.
  EXPECT_FALSE(result.written);
  EXPECT_EQ(result.error, ENOENT);
}

TEST_F(FileServicesTest, WriteNewTempFileLeavesNoPieceWhenTheWriteFails) {
  ScopedFileSystemCalls full_disk(WritesFailingAfter(3, ENOSPC));
  const NewTempFile result = WriteNewTempFile("abcdef", SourceIn(dir_));
  EXPECT_TRUE(result.path.empty());
  EXPECT_FALSE(result.written);
  EXPECT_EQ(result.error, ENOSPC);
  // Three bytes of "abcdef" get through before ENOSPC. The message says what a kept partial file
  // would mean if this check fails.
  EXPECT_TRUE(Entries().empty()) << "the three bytes written stay behind";
}

TEST_F(FileServicesTest, NewTempFileInPartsHoldsEveryPartOrNothing) {
  // Written without a name, and where the file system cannot do that, named from the start.
  FileSystemCalls no_unnamed_files = FileSystemCalls::Real();
  no_unnamed_files.open = [](const char* path, int flags, mode_t mode) {
    // The full O_TMPFILE value has to be compared because it includes the O_DIRECTORY bit, so a
    // plain & would also match ordinary directory opens.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return ::open(path, flags, mode);
  };
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed until whole" : "named from the start");
    std::optional<ScopedFileSystemCalls> named;
    // The optional installs the override only in the named pass, yet keeps it alive for the whole
    // iteration.
    if (!unnamed) named.emplace(no_unnamed_files);
    {
      NewTempFileInParts file(SourceIn(dir_));
      for (const char* part : {"<html>", "", "\xd6\xd0", "</html>"}) file.Append(part);
      // Right after the appends, an unnamed file leaves dir_ empty, while the fallback already
      // shows a name there.
      EXPECT_EQ(Entries().empty(), unnamed) << "a part of a page can be seen";
      const NewTempFile result = file.Finish();
      ASSERT_TRUE(result.written);
      EXPECT_EQ(fs::path(result.path).parent_path(), dir_);
      EXPECT_TRUE(SameBytes("<html>\xd6\xd0</html>", ReadFileBytes(result.path)));
      EXPECT_EQ(ModeOf(result.path), 0600u);
      // Removed so that the next block's Entries() check sees only what an abandoned writer
      // leaves.
      fs::remove(result.path);
    }
    {
      NewTempFileInParts file(SourceIn(dir_));
      // Dropped without Finish: the test expects the destructor to leave nothing in dir_.
      file.Append("a part of a page");
    }
    EXPECT_TRUE(Entries().empty()) << "a file given up before its end stays behind";
  }
  {
    ScopedFileSystemCalls full_disk(WritesFailingAfter(3, ENOSPC));
    NewTempFileInParts file(SourceIn(dir_));
    // Append's result is not checked here. The failure is expected to surface through Finish as
    // ENOSPC with no path.
    file.Append("abcdef");
    file.Append("ghi");
    const NewTempFile result = file.Finish();
    EXPECT_FALSE(result.written);
    EXPECT_TRUE(result.path.empty());
    EXPECT_EQ(result.error, ENOSPC);
  }
  EXPECT_TRUE(Entries().empty()) << "the bytes written before the failure stay behind";
}

// ---- ReplaceFileContents -------------------------------------------------------------------

const std::string kNewBytes = std::string("<html>\r\n\xd6\xd0\xce\xc4\0end", 17);

TEST_F(FileServicesTest, ReplaceFileContentsLeavesExactlyTheNewBytes) {
  const struct {
    const char* what;
    std::optional<std::string> old_content;
  } cases[] = {{"new file", std::nullopt},
               {"shorter old file", "x"},
               {"longer old file", std::string(1000, 'o')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir_ / "page.htm";
    fs::remove(file);
    if (c.old_content) WriteFileBytes(file, *c.old_content);
    // kNewBytes is built with an explicit length, so the bytes from its embedded zero on are kept,
    // and the CRLF and non-ASCII bytes show that nothing is translated.
    const SaveResult result = ReplaceFileContents(file.string(), kNewBytes);
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_TRUE(SameBytes(kNewBytes, ReadFileBytes(file)));
    // Only page.htm may remain, so any temporary used along the way was renamed over it or
    // removed.
    EXPECT_EQ(Entries(), std::set<std::string>{"page.htm"}) << "no temporary file is left";
  }
}

TEST_F(FileServicesTest, ReplaceFileContentsWithEmptyBytesGivesAnEmptyFile) {
  const fs::path file = dir_ / "page.htm";
  WriteFileBytes(file, "old");
  ASSERT_TRUE(ReplaceFileContents(file.string(), "").ok);
  EXPECT_TRUE(SameBytes("", ReadFileBytes(file)));
}

TEST_F(FileServicesTest, ReplaceFileContentsGivesANewFileTheUmaskPermissions) {
  const fs::path file = dir_ / "page.htm";
  ASSERT_TRUE(ReplaceFileContents(file.string(), "x").ok);
  // A new file has no old mode to keep, so the umask 022 from SetUp gives 0644.
  EXPECT_EQ(ModeOf(file), 0644u);
}

TEST_F(FileServicesTest, ReplaceFileContentsKeepsThePermissionBits) {
  // Modes such as 0200 and 0604, which no umask would produce from a default, show that the old
  // bits are copied exactly.
  for (mode_t mode : {0600u, 0640u, 0604u, 0777u, 0200u}) {
    SCOPED_TRACE(mode);
    const fs::path file = dir_ / "page.htm";
    WriteFileBytes(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    const SaveResult result = ReplaceFileContents(file.string(), "new");
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(ModeOf(file), mode);
  }
}

TEST_F(FileServicesTest, ReplaceFileContentsKeepsOwnerAndGroupWhenRunAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const fs::path file = dir_ / "page.htm";
  WriteFileBytes(file, "old");
  // The file is given to a user and group other than the saver's.
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(ReplaceFileContents(file.string(), "new").ok);
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65534u);
}

TEST_F(FileServicesTest, ReplaceFileContentsThroughALinkChainReplacesTheFileAtItsEnd) {
  fs::create_directory(dir_ / "real");
  WriteFileBytes(dir_ / "real" / "page.htm", "old");
  fs::create_symlink("real/page.htm", dir_ / "inner");  // relative to the link's folder
  fs::create_symlink(dir_ / "inner", dir_ / "outer");

  const SaveResult result = ReplaceFileContents((dir_ / "outer").string(), kNewBytes);

  ASSERT_TRUE(result.ok) << result.reason;
  // Both links keep their own texts, so only the file at the chain's end is replaced, and no
  // temporary stays in dir_.
  EXPECT_EQ(fs::read_symlink(dir_ / "outer"), dir_ / "inner");
  EXPECT_EQ(fs::read_symlink(dir_ / "inner"), "real/page.htm");
  EXPECT_TRUE(SameBytes(kNewBytes, ReadFileBytes(dir_ / "real" / "page.htm")));
  EXPECT_EQ(Entries(), (std::set<std::string>{"inner", "outer", "real"}));
}

TEST_F(FileServicesTest, ReplaceFileContentsThroughADanglingLinkCreatesTheFileItNames) {
  // The link names a file that does not exist yet. The save must create that target and leave the
  // link in place.
  fs::create_symlink("target.htm", dir_ / "link.htm");
  const SaveResult result = ReplaceFileContents((dir_ / "link.htm").string(), "made");
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.htm"));
  EXPECT_TRUE(SameBytes("made", ReadFileBytes(dir_ / "target.htm")));
}

TEST_F(FileServicesTest, ReplaceFileContentsRefusesAReadOnlyFileEvenForRoot) {
  const fs::path file = dir_ / "page.htm";
  WriteFileBytes(file, "keep me");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  // Root could open the file anyway, so the expected EACCES shows the mode itself is checked
  // before anything is written.
  const SaveResult result = ReplaceFileContents(file.string(), "new");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, EACCES);
  EXPECT_EQ(result.reason, "文件是只读的");
  EXPECT_TRUE(SameBytes("keep me", ReadFileBytes(file)));
  EXPECT_EQ(ModeOf(file), 0444u);
  EXPECT_EQ(Entries(), std::set<std::string>{"page.htm"});
}

TEST_F(FileServicesTest, ReplaceFileContentsRefusesWhatIsNotAWritableFilePath) {
  fs::create_directory(dir_ / "folder");
  // A folder, a named pipe and a two-link loop each fail a different check. The loop makes any
  // path resolution run out of link levels.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  const std::set<std::string> before = Entries();

  // Every reason is Chinese and names no file.
  const struct {
    std::string path;
    int error;
    std::string reason;
  } cases[] = {
      {"", EINVAL, "没有给出文件名"},
      {(dir_ / "folder").string(), EISDIR, "这是一个文件夹"},
      {(dir_ / "folder").string() + "/", EISDIR, "这是一个文件夹"},
      {(dir_ / "pipe").string(), EINVAL, "这不是一个普通文件"},
      {(dir_ / "missing" / "page.htm").string(), ENOENT, "文件或文件夹不存在"},
      {(dir_ / "loop-a").string(), ELOOP, "符号链接太多，可能是循环链接"},
      {std::string("page\0.htm", 9), EINVAL, "文件名中含有零字节"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const SaveResult result = ReplaceFileContents(c.path, "new");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.reason, c.reason);
  }
  // No case may create or remove anything: the entries must equal the set taken before.
  EXPECT_EQ(Entries(), before);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
}

TEST_F(FileServicesTest, ReplaceFileContentsResumesPartialAndInterruptedWrites) {
  ScopedFileSystemCalls choppy(ChoppyWrites(3));
  const fs::path file = dir_ / "page.htm";
  WriteFileBytes(file, "old");
  ASSERT_TRUE(ReplaceFileContents(file.string(), kNewBytes).ok);
  EXPECT_TRUE(SameBytes(kNewBytes, ReadFileBytes(file)));
}

// A failure at any step of a save must leave the old file as it was and no temporary file.
TEST_F(FileServicesTest, ReplaceFileContentsFailingAtAnyStepLeavesTheOldFileAndNoTemporary) {
  // Each case breaks one step of the save: the write after 4 bytes, fsync, close (after a real
  // close), and the final rename.
  const struct {
    const char* step;
    FileSystemCalls calls;
    int error;
  } cases[] = {
      {"write (full disk)", WritesFailingAfter(4, ENOSPC), ENOSPC},
      {"fsync", WithCall(&FileSystemCalls::fsync, [](int) { return Fail(EIO); }), EIO},
      {"close", WithCall(&FileSystemCalls::close, [](int fd) {
         ::close(fd);
         return Fail(EDQUOT);
       }),
       EDQUOT},
      {"rename", WithCall(&FileSystemCalls::rename, [](const char*, const char*) { return Fail(EXDEV); }),
       EXDEV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const fs::path file = dir_ / "page.htm";
    WriteFileBytes(file, "the old content");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    SaveResult result;
    {
      // The injected calls last only to the end of the block, so the checks below run with the
      // real ones.
      ScopedFileSystemCalls injected(c.calls);
      result = ReplaceFileContents(file.string(), kNewBytes);
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    // The reason must be exactly ErrorReasonUtf8 of the injected errno.
    EXPECT_EQ(result.reason, ErrorReasonUtf8(c.error));
    EXPECT_TRUE(result.old_file_intact);
    EXPECT_TRUE(SameBytes("the old content", ReadFileBytes(file)));
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_EQ(Entries(), std::set<std::string>{"page.htm"});
  }
}

TEST_F(FileServicesTest, ReplaceFileContentsFailingForANewFileCreatesNothing) {
  // With 0 bytes allowed, the very first write fails, before any content of the new file exists.
  ScopedFileSystemCalls full_disk(WritesFailingAfter(0, ENOSPC));
  const SaveResult result = ReplaceFileContents((dir_ / "page.htm").string(), kNewBytes);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(FileServicesTest, ReplaceFileContentsFitsTheTemporaryNameBesideAVeryLongName) {
  // A temporary named by adding to this name would pass the usual 255-byte name limit, so the save
  // has to use a shorter name beside it.
  const fs::path file = dir_ / (std::string(250, 'n') + ".htm");  // 254 bytes, near the limit
  WriteFileBytes(file, "old");
  const SaveResult result = ReplaceFileContents(file.string(), "new");
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_TRUE(SameBytes("new", ReadFileBytes(file)));
}

// ---- What a save keeps ---------------------------------------------------------------------

struct stat StatusOf(const fs::path& path) {
  struct stat status {};
  // EXPECT is used rather than ASSERT because ASSERT cannot be used in a function that returns a
  // value. A failure returns the zeroed struct.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// The value of an extended attribute, or nullopt when the file has none of that name.
std::optional<std::string> AttributeOf(const fs::path& path, const std::string& name) {
  std::string value(4096, '\0');
  // The value is read into a 4096-byte buffer in one call. lgetxattr fails for a missing attribute
  // and for a longer value alike, and both give nullopt.
  const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
  if (size < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(size));
  return value;
}

// An ACL in the kernel's format: the owner rw, user 65534 r, the group r, mask r.
std::string SampleAcl() {
  std::string acl;
  // Values are appended little-endian: the low byte first, and a 32-bit value as its low then high
  // 16-bit halves.
  auto put16 = [&acl](std::uint16_t v) { acl.append({char(v & 0xff), char(v >> 8)}); };
  auto put32 = [&](std::uint32_t v) {
    put16(static_cast<std::uint16_t>(v & 0xffff));
    put16(static_cast<std::uint16_t>(v >> 16));
  };
  put32(2);  // version
  const struct {
    std::uint16_t tag, perm;
    std::uint32_t id;
  } entries[] = {{0x01, 6, ~0u}, {0x02, 4, 65534}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  for (const auto& e : entries) {
    put16(e.tag);
    put16(e.perm);
    put32(e.id);
  }
  return acl;
}

TEST_F(FileServicesTest, ReplaceFileContentsKeepsEveryHardLinkOfTheFile) {
  const fs::path file = dir_ / "page.htm";
  WriteFileBytes(file, "old content, longer than the new");
  // A second hard link means a rename would leave other-name.htm with the old bytes, so the save
  // has to write into the same inode.
  fs::create_hard_link(file, dir_ / "other-name.htm");
  const ino_t inode = StatusOf(file).st_ino;

  const SaveResult result = ReplaceFileContents(file.string(), kNewBytes);

  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_TRUE(SameBytes(kNewBytes, ReadFileBytes(file)));
  EXPECT_TRUE(SameBytes(kNewBytes, ReadFileBytes(dir_ / "other-name.htm")));
  // The same inode and a link count of 2 show the file was rewritten in place, not replaced.
  EXPECT_EQ(StatusOf(file).st_ino, inode);
  EXPECT_EQ(StatusOf(file).st_nlink, 2u);
  EXPECT_EQ(Entries(), (std::set<std::string>{"other-name.htm", "page.htm"}));
}

TEST_F(FileServicesTest, ReplaceFileContentsCarriesExtendedAttributesToTheNewFile) {
  const fs::path file = dir_ / "page.htm";
  WriteFileBytes(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  if (::lsetxattr(file.c_str(), "user.origin", "\xd6\xd0", 2, 0) != 0)
    GTEST_SKIP() << "the file system refuses user extended attributes here: " << std::strerror(errno);
  const std::string acl = SampleAcl();
  // acl_before is read back from the file either way, so the comparison below holds with or
  // without ACL support.
  const bool has_acl = ::lsetxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  if (!has_acl) std::cout << "[  NOTE    ] no access ACLs on this file system; only user attributes are checked\n";
  const auto acl_before = AttributeOf(file, "system.posix_acl_access");
  const ino_t inode = StatusOf(file).st_ino;

  const SaveResult result = ReplaceFileContents(file.string(), kNewBytes);

  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_TRUE(SameBytes(kNewBytes, ReadFileBytes(file)));
  // A different inode shows this save went through a new file, so the attributes below must have
  // been copied onto it.
  EXPECT_NE(StatusOf(file).st_ino, inode) << "a new file took the old one's place, carrying its attributes";
  EXPECT_EQ(AttributeOf(file, "user.origin"), std::optional<std::string>("\xd6\xd0"));
  EXPECT_EQ(AttributeOf(file, "system.posix_acl_access"), acl_before);
  EXPECT_EQ(ModeOf(file), 0640u);
  EXPECT_EQ(Entries(), std::set<std::string>{"page.htm"});
}

// A folder's default ACL would give the new file access rights the old one never had.
TEST_F(FileServicesTest, ReplaceFileContentsGivesNoAclTheOldFileDidNotHave) {
  const fs::path file = dir_ / "page.htm";
  WriteFileBytes(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  const std::string acl = SampleAcl();
  // Files created in a folder inherit its default ACL, so a new file made beside page.htm would
  // gain an access ACL unless the save removes it.
  if (::lsetxattr(dir_.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);

  const SaveResult result = ReplaceFileContents(file.string(), kNewBytes);

  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_TRUE(SameBytes(kNewBytes, ReadFileBytes(file)));
  EXPECT_EQ(AttributeOf(file, "system.posix_acl_access"), std::nullopt) << "user 65534 may not read it";
  EXPECT_EQ(ModeOf(file), 0600u);
}

// Where a new file could not carry everything the old one had, the old one is written in place.
TEST_F(FileServicesTest, ReplaceFileContentsWritesInPlaceWhereANewFileCouldNotKeepEverything) {
  // Each case makes one step of the new-file route fail: the exclusive create beside the file,
  // handing over the owner, setting the mode, or copying an attribute. The save must then write
  // the old inode instead.
  const bool root = ::geteuid() == 0;
  const struct {
    const char* why;
    FileSystemCalls calls;
    bool needs_root = false;
    bool needs_attribute = false;
  } cases[] = {
      {"no file can be made beside it",
       WithCall(&FileSystemCalls::open,
                [](const char* path, int flags, mode_t mode) {
                  // Only exclusive creates fail, so opening the existing file for an in-place
                  // write still works.
                  return (flags & O_EXCL) ? Fail(EACCES) : ::open(path, flags, mode);
                })},
      {"the owner cannot be given away", WithCall(&FileSystemCalls::fchown, [](int, uid_t, gid_t) { return Fail(EPERM); }),
       /*needs_root=*/true},
      {"the permission bits cannot be set", WithCall(&FileSystemCalls::fchmod, [](int, mode_t) { return Fail(EPERM); })},
      {"an attribute cannot be set",
       WithCall(&FileSystemCalls::fsetxattr, [](int, const char*, const void*, size_t) { return Fail(ENOSPC); }),
       /*needs_root=*/false, /*needs_attribute=*/true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.needs_root && !root) {
      std::cout << "[  NOTE    ] not root: \"" << c.why << "\" is not tried\n";
      continue;
    }
    const fs::path file = dir_ / "page.htm";
    fs::remove(file);
    WriteFileBytes(file, "the old content");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    if (root) {
      // As root, the file is given away, so a new file would need fchown to match its owner.
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    // The attribute is set where possible so that its survival can be checked. Only the attribute
    // case needs it.
    const bool has_attribute = ::lsetxattr(file.c_str(), "user.origin", "x", 1, 0) == 0;
    if (c.needs_attribute && !has_attribute) {
      std::cout << "[  NOTE    ] no user extended attributes here: \"" << c.why << "\" is not tried\n";
      continue;
    }
    const struct stat before = StatusOf(file);

    SaveResult result;
    {
      ScopedFileSystemCalls injected(c.calls);
      result = ReplaceFileContents(file.string(), kNewBytes);
    }

    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_TRUE(SameBytes(kNewBytes, ReadFileBytes(file)));
    const struct stat after = StatusOf(file);
    // The same inode, owner, group and mode show that the original file was written, not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(ModeOf(file), 0640u);
    if (has_attribute) {
      EXPECT_EQ(AttributeOf(file, "user.origin"), std::optional<std::string>("x"));
    }
    EXPECT_EQ(Entries(), std::set<std::string>{"page.htm"});
  }
}

// Runs `save` in a child process with another user's ids and gives its exit code (root only).
int ExitCodeAsUser(uid_t uid, gid_t gid, const std::function<bool()>& save) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Supplementary groups are dropped first, then the group, then the user. setgid must come
    // before setuid, since after setuid the process may no longer change its group. Exit code 100
    // marks a failed id change, apart from the save's 0 or 1.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(100);
    ::_exit(save() ? 0 : 1);
  }
  int status = 0;
  // -1 covers a failed fork, a failed wait and a child that did not exit normally.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// These are the ids the root-only tests switch to or give files to. The saver and the other user
// share kSharedGroup.
constexpr uid_t kOtherUser = 65534;
constexpr uid_t kSavingUser = 4243;
constexpr gid_t kSharedGroup = 4242;

TEST_F(FileServicesTest, ReplaceFileContentsByAGroupMemberKeepsTheOwnersFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as two other users";
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);  // the saving user may make files beside it
  const fs::path file = dir_ / "shared.htm";
  WriteFileBytes(file, "old");
  ASSERT_EQ(::chown(file.c_str(), kOtherUser, kSharedGroup), 0);
  // 0664 lets the group write the content but not change the owner. A save by rename would leave a
  // file owned by the saver, which the uid check below rules out.
  ASSERT_EQ(::chmod(file.c_str(), 0664), 0);

  const int exit_code = ExitCodeAsUser(kSavingUser, kSharedGroup,
                                       [&] { return ReplaceFileContents(file.string(), kNewBytes).ok; });
  if (exit_code == 100) GTEST_SKIP() << "this system does not let root take other ids";

  EXPECT_EQ(exit_code, 0);
  EXPECT_TRUE(SameBytes(kNewBytes, ReadFileBytes(file)));
  EXPECT_EQ(StatusOf(file).st_uid, kOtherUser);
  EXPECT_EQ(StatusOf(file).st_gid, kSharedGroup);
  EXPECT_EQ(ModeOf(file), 0664u);
  EXPECT_EQ(Entries(), std::set<std::string>{"shared.htm"});
}

TEST_F(FileServicesTest, ReplaceFileContentsSavesAWritableFileInAReadOnlyFolder) {
  const fs::path file = dir_ / "mine.htm";
  WriteFileBytes(file, "old content of mine");
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);  // nothing can be added beside the file
  int exit_code = 0;
  if (::geteuid() == 0) {
    // Root may write into any folder: the save is made by a user who may not.
    ASSERT_EQ(::chown(file.c_str(), kSavingUser, kSharedGroup), 0);
    exit_code = ExitCodeAsUser(kSavingUser, kSharedGroup,
                               [&] { return ReplaceFileContents(file.string(), kNewBytes).ok; });
  } else {
    const SaveResult result = ReplaceFileContents(file.string(), kNewBytes);
    EXPECT_TRUE(result.ok) << result.reason;
  }
  ::chmod(dir_.c_str(), 0755);
  // The folder was made writable again just above, before this skip and the checks, so TearDown
  // can still remove its contents.
  if (exit_code == 100) GTEST_SKIP() << "this system does not let root take other ids";

  EXPECT_EQ(exit_code, 0);
  EXPECT_TRUE(SameBytes(kNewBytes, ReadFileBytes(file)));
  EXPECT_EQ(Entries(), std::set<std::string>{"mine.htm"});
}

// Writes to the file with inode `inode` fail with ENOSPC, the first `failures` of them.
FileSystemCalls WritesToFileFailing(ino_t inode, int failures) {
  return WithCall(&FileSystemCalls::write,
                  [inode, failures, count = 0](int fd, const void* data, size_t size) mutable -> ssize_t {
                    struct stat status {};
                    // fstat picks out the target by inode, so only its writes fail and writes to
                    // any other file go through. count grows only on matching writes.
                    if (::fstat(fd, &status) == 0 && status.st_ino == inode && count++ < failures)
                      return Fail(ENOSPC);
                    return ::write(fd, data, size);
                  });
}

TEST_F(FileServicesTest, ReplaceFileContentsInPlacePutsTheOldBytesBackWhenTheWriteFails) {
  const fs::path file = dir_ / "page.htm";
  const std::string old_bytes = "the old \xd6\xd0 content\r\n";
  // With 1 failure, only the first write of the new bytes fails, and writing the old bytes back
  // succeeds. With 1000 failures, every write to the file fails, so the old bytes survive only in
  // a rescue file whose path is returned.
  const struct {
    const char* what;
    int failures;
    bool old_file_intact;
  } cases[] = {
      {"the new bytes do not fit, the old ones do", 1, true},
      {"not even the old bytes can be written back", 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // dir_ is rebuilt for each case so that leftovers of the previous case cannot affect
    // Entries().
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    WriteFileBytes(file, old_bytes);
    fs::create_hard_link(file, dir_ / "other-name.htm");  // so it is written in place
    SaveResult result;
    {
      ScopedFileSystemCalls full_disk(WritesToFileFailing(StatusOf(file).st_ino, c.failures));
      result = ReplaceFileContents(file.string(), kNewBytes);
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_EQ(result.reason, "磁盘空间不足");
    EXPECT_EQ(result.old_file_intact, c.old_file_intact);
    if (c.old_file_intact) {
      EXPECT_TRUE(SameBytes(old_bytes, ReadFileBytes(dir_ / "other-name.htm")));
      EXPECT_TRUE(result.rescue_path.empty());
    } else {
      ASSERT_FALSE(result.rescue_path.empty());
      EXPECT_TRUE(SameBytes(old_bytes, ReadFileBytes(result.rescue_path)));
      fs::remove(result.rescue_path);
    }
    EXPECT_EQ(Entries(), (std::set<std::string>{"other-name.htm", "page.htm"}));
  }
}

// A real full disk: a small memory file system, with the file written by rename and in place.
TEST_F(FileServicesTest, ReplaceFileContentsOnAFullDiskLeavesTheOldFileWhole) {
  const fs::path mount_point = dir_ / "small";
  fs::create_directory(mount_point);
  // Mounting needs privileges. A 64 KiB tmpfs holds the 8 KiB old content but not the 256 KiB new
  // content.
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs to fill (" << std::strerror(errno)
                 << "); the injected full-disk tests cover this";
  const std::string old_bytes(8 * 1024, 'o');
  const std::string new_bytes(256 * 1024, 'n');
  // Without a second link the save goes by rename; with one it is made in place. Both must leave
  // the old bytes and no extra entry.
  for (bool second_link : {false, true}) {
    SCOPED_TRACE(second_link ? "in place (two links)" : "by rename");
    const fs::path file = mount_point / "page.htm";
    WriteFileBytes(file, old_bytes);
    if (second_link) fs::create_hard_link(file, mount_point / "other-name.htm");

    const SaveResult result = ReplaceFileContents(file.string(), new_bytes);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_TRUE(result.old_file_intact);
    EXPECT_TRUE(SameBytes(old_bytes, ReadFileBytes(file)));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(mount_point)) names.insert(entry.path().filename());
    const std::set<std::string> expected =
        second_link ? std::set<std::string>{"other-name.htm", "page.htm"} : std::set<std::string>{"page.htm"};
    EXPECT_EQ(names, expected);
    // The mount is emptied after each pass so the second pass starts with the same free space.
    for (const auto& name : names) fs::remove(mount_point / name);
  }
  ::umount(mount_point.c_str());
}

}  // namespace
}  // namespace ostrivel
