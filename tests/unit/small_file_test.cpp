// The shared reader of small files: whatever lies at the name, it gives the file's bytes or
// says why not, at once, and never reads more than one byte past its limit.
#include "fileio/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "unit/odd_entries.h"
#include "unit/scratch_dir.h"

namespace ostrivel {
namespace {

using namespace testing;

// The limit is inclusive: "exactly the limit" is read, while kLimit + 1 bytes gives kTooLarge.
constexpr std::uint64_t kLimit = 4096;
// Reading /proc/self/io to count takes some bytes of its own.
constexpr std::uint64_t kCountingSlack = 4096;

// links chooses whether a final symbolic link is followed. type is compared only for kNotRegular,
// and bytes only for kRead.
struct EntryCase {
  const char* name;
  // Puts the entry at the path given; false when this system cannot have it.
  std::function<bool(const ScratchDir&, const std::string&)> make;
  FinalLink links;
  SmallFileStatus status;
  mode_t type = 0;           // for kNotRegular
  std::string bytes = {};    // for kRead
};

const std::string kSmall = "[Tryout]\nAutoTest=true\n";

// make receives the ScratchDir at run time, so each case builds its entry afresh in its own
// folder, and EntryCases can be called once per test.
std::vector<EntryCase> EntryCases() {
  // bytes is captured by value, so the returned callback keeps its own copy after write returns.
  const auto write = [](std::string bytes) {
    return [bytes](const ScratchDir&, const std::string& path) {
      WriteFileBytes(path, bytes);
      return true;
    };
  };
  const auto link_to = [](std::string target) {
    return [target](const ScratchDir&, const std::string& path) { return MakeSymlink(target, path); };
  };
  // The real file goes under dotfiles/ in the same scratch folder, so the link target exists
  // before the link is made.
  const auto link_to_file = [](const ScratchDir& scratch, const std::string& path) {
    return MakeSymlink(scratch.WriteFile("dotfiles/real", kSmall), path);
  };
  return {
      {"regular file", write(kSmall), FinalLink::kFollow, SmallFileStatus::kRead, 0, kSmall},
      {"empty file", write(""), FinalLink::kFollow, SmallFileStatus::kRead, 0, ""},
      {"exactly the limit", write(std::string(kLimit, 'x')), FinalLink::kFollow, SmallFileStatus::kRead, 0,
       std::string(kLimit, 'x')},
      {"link to a regular file", link_to_file, FinalLink::kFollow, SmallFileStatus::kRead, 0, kSmall},
      {"link to a regular file, links refused", link_to_file, FinalLink::kRefuse, SmallFileStatus::kNotRegular,
       S_IFLNK},
      {"link to /dev/zero", link_to("/dev/zero"), FinalLink::kFollow, SmallFileStatus::kNotRegular, S_IFCHR},
      {"link to /dev/urandom", link_to("/dev/urandom"), FinalLink::kFollow, SmallFileStatus::kNotRegular, S_IFCHR},
      {"FIFO", [](const ScratchDir&, const std::string& path) { return MakeFifo(path); }, FinalLink::kFollow,
       SmallFileStatus::kNotRegular, S_IFIFO},
      {"link to a FIFO",
       [](const ScratchDir& scratch, const std::string& path) {
         // The FIFO sits at a separate name and the link at the tested path; && skips making the
         // link when mkfifo fails, and the case then fails its ASSERT.
         return MakeFifo(scratch.path() + "/fifo") && MakeSymlink(scratch.path() + "/fifo", path);
       },
       FinalLink::kFollow, SmallFileStatus::kNotRegular, S_IFIFO},
      {"folder", [](const ScratchDir&, const std::string& path) { return MakeFolderAt(path); }, FinalLink::kFollow,
       SmallFileStatus::kNotRegular, S_IFDIR},
      {"one byte over the limit", write(std::string(kLimit + 1, 'x')), FinalLink::kFollow,
       SmallFileStatus::kTooLarge},
      {"sparse 400 MB file",
       [](const ScratchDir&, const std::string& path) { return MakeSparseFile(path, 400ull << 20); },
       FinalLink::kFollow, SmallFileStatus::kTooLarge},
      // Its size says 0; what it holds is longer than the limit given here.
      {"link to a /proc file longer than its size says", link_to("/proc/self/maps"), FinalLink::kFollow,
       SmallFileStatus::kTooLarge},
      {"dangling link", link_to("/nonexistent/settings.conf"), FinalLink::kFollow, SmallFileStatus::kNotRegular,
       S_IFLNK},
      {"link loop",
       [](const ScratchDir& scratch, const std::string& path) {
         // The two links name each other, so resolving never ends. This must give kFailed, unlike
         // the dangling link (kNotRegular, S_IFLNK) and the empty path (kMissing).
         return MakeSymlink(path, scratch.path() + "/loop") && MakeSymlink(scratch.path() + "/loop", path);
       },
       FinalLink::kFollow, SmallFileStatus::kFailed},
      {"nothing there", [](const ScratchDir&, const std::string&) { return true; }, FinalLink::kFollow,
       SmallFileStatus::kMissing},
  };
}

// Each case runs in a fresh folder while BytesReadBy counts the bytes the call reads. The bound
// allows one byte past the limit, which is how an over-long file is noticed. For example, with
// limit 4096 a 4097-byte file costs at most 4097 bytes plus the counting slack.
TEST(SmallFile, EachEntryIsReadOrRefusedAtOnceWithinTheLimit) {
  for (const EntryCase& c : EntryCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const std::string path = scratch.path() + "/settings.conf";
    ASSERT_TRUE(c.make(scratch, path));
    // A /proc file is as long as the process's maps: a limit far below that.
    const std::uint64_t limit = std::string(c.name).find("/proc") != std::string::npos ? 64 : kLimit;
    SmallFile file;
    const std::uint64_t read = BytesReadBy([&] { file = ReadSmallRegularFile(path, limit, c.links); });
    EXPECT_LE(read, limit + 1 + kCountingSlack);
    EXPECT_EQ(file.status, c.status) << SmallFileProblem(file);
    if (c.status == SmallFileStatus::kNotRegular) {
      EXPECT_EQ(file.type, c.type) << SmallFileProblem(file);
    }
    if (c.status == SmallFileStatus::kRead) {
      EXPECT_EQ(file.bytes, c.bytes);
      // A read file has no problem text. Every other status must come with a non-empty text and no
      // bytes.
      EXPECT_EQ(SmallFileProblem(file), "");
    } else {
      EXPECT_TRUE(file.bytes.empty());
      EXPECT_NE(SmallFileProblem(file), "");
    }
  }
}

// The check must classify each entry exactly as reading does, while reading no more than the
// counting slack, none of the file itself.
TEST(SmallFile, TheCheckAgreesWithTheReadingAndReadsNothing) {
  for (const EntryCase& c : EntryCases()) {
    if (std::string(c.name).find("/proc") != std::string::npos) continue;  // known only by reading it
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const std::string path = scratch.path() + "/recently-used.xbel";
    ASSERT_TRUE(c.make(scratch, path));
    SmallFile file;
    EXPECT_LE(BytesReadBy([&] { file = CheckSmallRegularFile(path, kLimit, c.links); }), kCountingSlack);
    EXPECT_EQ(file.status, c.status) << SmallFileProblem(file);
    EXPECT_TRUE(file.bytes.empty());
  }
}

// The problem text names the entry's kind, and for an oversized file the limit. Here "12345678901"
// is 11 bytes against a limit of 10.
TEST(SmallFile, TheProblemSaysWhatLiesThere) {
  ScratchDir scratch;
  const std::string fifo = scratch.path() + "/fifo", dangling = scratch.path() + "/dangling";
  ASSERT_TRUE(MakeFifo(fifo));
  ASSERT_TRUE(MakeSymlink("/nonexistent", dangling));
  EXPECT_EQ(SmallFileProblem(ReadSmallRegularFile(fifo, 10)), "is a FIFO, not a regular file");
  EXPECT_EQ(SmallFileProblem(ReadSmallRegularFile("/dev/zero", 10)), "is a character device, not a regular file");
  EXPECT_EQ(SmallFileProblem(ReadSmallRegularFile(dangling, 10)), "is a symbolic link that leads to nothing");
  EXPECT_EQ(SmallFileProblem(ReadSmallRegularFile(scratch.WriteFile("big", "12345678901"), 10)),
            "holds more than 10 bytes");
}

}  // namespace
}  // namespace ostrivel
