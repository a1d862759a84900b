/*
 * Tests OpenBeneath and OpenPreviewFile against a real folder tree that ScratchDir builds fresh
 * for each test. The "site" root holds ordinary files and a FIFO, where mknod succeeds a character
 * device, and symbolic links pointing inside the root, one level up, to an absolute path, to /etc,
 * /proc, /dev/zero and to the temporary folder. Each test passes a root, a relative path, the
 * temporary folder, optional reach rules and a BeneathCheck mode, then inspects the returned
 * variant. The variant is either a ServedFile, whose descriptor ReadAll reads, or a Refusal naming
 * the reason. Most path tests run under both kKernelFirst and kDescriptorOnly, so the two checking
 * modes must agree case by case.
 */
#include "pages/served_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace ostrivel {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Reads file.size bytes from offset 0 with pread, which leaves the descriptor's own offset
// unmoved. A short read fails the expectation, but the returned string keeps file.size bytes, with
// NULs past whatever was read.
std::string ReadAll(const ServedFile& file) {
  std::string bytes(static_cast<std::size_t>(file.size), '\0');
  EXPECT_EQ(::pread(file.fd.Get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  return bytes;
}

// A document folder ("site") with links and special files in it, beside a "secret" and a
// temporary folder holding preview files.
class ServedFileTest : public ::testing::Test {
 protected:
  // The link targets set the refusals the later tests expect. For example, "up" resolves to
  // scratch/secret, one level above site, so it must give kOutsideRoot, while "inside" resolves to
  // site/img/pic.png and is served.
  void SetUp() override {
    root_ = scratch_.Folder("site");
    temp_ = scratch_.Folder("tmp");
    scratch_.WriteFile("site/index.html", "<p>page</p>");
    scratch_.WriteFile("site/img/pic.png", "PNG");
    scratch_.WriteFile("secret", "SECRET");
    own_preview_ = scratch_.WriteFile("tmp/1a.tmp", "<title>own</title>");
    scratch_.WriteFile("tmp/2b.tmp", "<title>other</title>");
    fs::create_symlink("img/pic.png", root_ + "/inside");
    fs::create_symlink("../secret", root_ + "/up");
    fs::create_symlink(scratch_.path() + "/secret", root_ + "/absolute");
    fs::create_directory_symlink("/etc", root_ + "/etc");
    fs::create_directory_symlink("/proc", root_ + "/proc");
    fs::create_symlink("/dev/zero", root_ + "/zero");
    // "previews" leads to tmp, a sibling of site, so previews/2b.tmp resolves outside the root
    // even though the file exists.
    fs::create_directory_symlink(temp_, root_ + "/previews");
    // ASSERT ends SetUp at once if the FIFO cannot be made, because the refusal tests list it as a
    // case.
    ASSERT_EQ(::mkfifo((root_ + "/fifo").c_str(), 0600), 0);
    // A device inside the folder, where the test may make one (/dev/zero's numbers).
    has_device_ = ::mknod((root_ + "/device").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  }

  ScratchDir scratch_;
  std::string root_, temp_, own_preview_;
  // False when mknod fails; the device case is then left out rather than failing the test.
  bool has_device_ = false;
};

TEST_F(ServedFileTest, RegularFilesBeneathTheRootAreServedWhole) {
  // Both checking modes must serve the same three files with the same bytes, including "inside",
  // which is reached only through a relative link.
  for (BeneathCheck check : {BeneathCheck::kKernelFirst, BeneathCheck::kDescriptorOnly}) {
    for (const auto& [relative, bytes] : {std::pair{"index.html", "<p>page</p>"}, {"img/pic.png", "PNG"}, {"inside", "PNG"}}) {
      // {} value-initialises the reach rules, so no home folder narrows what may be served.
      auto opened = OpenBeneath(root_, relative, temp_, {}, check);
      ASSERT_TRUE(std::holds_alternative<ServedFile>(opened)) << relative;
      EXPECT_EQ(ReadAll(std::get<ServedFile>(opened)), bytes) << relative;
    }
  }
}

TEST_F(ServedFileTest, NothingOutsideTheRootNorAnythingButARegularFileIsServed) {
  // Every route out of the root gives kOutsideRoot: a link, "..", an absolute path, or a link into
  // the temporary folder. This holds even where the target is a device or a special file system.
  // The empty path names the root folder itself, so, like "img", it is kNotRegularFile.
  const std::pair<const char*, Refusal> cases[] = {
      {"up", Refusal::kOutsideRoot},
      {"absolute", Refusal::kOutsideRoot},
      {"etc/passwd", Refusal::kOutsideRoot},
      {"proc/self/environ", Refusal::kOutsideRoot},
      {"zero", Refusal::kOutsideRoot},
      {"previews/2b.tmp", Refusal::kOutsideRoot},
      {"../secret", Refusal::kOutsideRoot},
      {"/etc/passwd", Refusal::kOutsideRoot},
      {"fifo", Refusal::kNotRegularFile},
      {"img", Refusal::kNotRegularFile},
      {"", Refusal::kNotRegularFile},
      {"missing.png", Refusal::kUnreadable},
  };
  // Copied into a vector so the device case can be appended only when SetUp managed to create it.
  std::vector<std::pair<const char*, Refusal>> all(std::begin(cases), std::end(cases));
  if (has_device_) all.emplace_back("device", Refusal::kNotRegularFile);
  for (BeneathCheck check : {BeneathCheck::kKernelFirst, BeneathCheck::kDescriptorOnly}) {
    for (const auto& [relative, refusal] : all) {
      auto opened = OpenBeneath(root_, relative, temp_, {}, check);
      ASSERT_TRUE(std::holds_alternative<Refusal>(opened)) << relative;
      // The mode is printed as an int so a failure shows which of the two checks disagreed.
      EXPECT_EQ(std::get<Refusal>(opened), refusal) << relative << " check " << static_cast<int>(check);
    }
  }
}

// With the temporary folder as root, another preview's hexadecimal .tmp name gives kOtherPreview,
// even when spelled with a leading "./". Any other file in that folder is still served.
TEST_F(ServedFileTest, ADocumentInTheTemporaryFolderDoesNotReachOtherPreviews) {
  for (const char* other_preview : {"2b.tmp", "./2b.tmp"}) {
    auto other = OpenBeneath(temp_, other_preview, temp_);
    ASSERT_TRUE(std::holds_alternative<Refusal>(other));
    EXPECT_EQ(std::get<Refusal>(other), Refusal::kOtherPreview);
  }
  scratch_.WriteFile("tmp/notes.txt", "notes");
  EXPECT_TRUE(std::holds_alternative<ServedFile>(OpenBeneath(temp_, "notes.txt", temp_)));
}

// OpenPreviewFile takes the whole path. Only a regular file that is there, at that exact path, is
// opened.
TEST_F(ServedFileTest, ThePreviewFileIsOpenedAtItsExactPathOnly) {
  auto own = OpenPreviewFile(own_preview_);
  ASSERT_TRUE(std::holds_alternative<ServedFile>(own));
  EXPECT_EQ(ReadAll(std::get<ServedFile>(own)), "<title>own</title>");
  // A link that merely carries a preview-style name must not be followed to the secret, so it is
  // refused like the FIFO and the missing file.
  fs::create_symlink(scratch_.path() + "/secret", temp_ + "/3c.tmp");
  for (const std::string& path : {temp_ + "/3c.tmp", root_ + "/fifo", temp_ + "/missing.tmp"})
    EXPECT_TRUE(std::holds_alternative<Refusal>(OpenPreviewFile(path))) << path;
}

// The hard link gives secret's inode a second name inside the root, so its link count is 2. As a
// page it is served but marked not embeddable. Embedding gives kOnlyAsPage, and script reading
// gives kNotForScripts.
TEST_F(ServedFileTest, AHardLinkedFileIsOnlyAPageOfItsOwn) {
  ASSERT_EQ(::link((scratch_.path() + "/secret").c_str(), (root_ + "/linked.js").c_str()), 0);
  auto page = OpenBeneath(root_, "linked.js", temp_, {Use::kPage, {}});
  ASSERT_TRUE(std::holds_alternative<ServedFile>(page));
  EXPECT_FALSE(std::get<ServedFile>(page).embeddable);
  for (const auto& [use, refusal] : {std::pair{Use::kEmbedded, Refusal::kOnlyAsPage}, {Use::kScriptRead, Refusal::kNotForScripts}}) {
    auto taken = OpenBeneath(root_, "linked.js", temp_, {use, {}});
    ASSERT_TRUE(std::holds_alternative<Refusal>(taken));
    EXPECT_EQ(std::get<Refusal>(taken), refusal);
  }
  // index.html has one link and a web extension, so the same embedding request succeeds and sets
  // embeddable.
  auto own = OpenBeneath(root_, "index.html", temp_, {Use::kEmbedded, {}});
  ASSERT_TRUE(std::holds_alternative<ServedFile>(own));
  EXPECT_TRUE(std::get<ServedFile>(own).embeddable);
}

// Any segment starting with a dot gives kHidden, for every use and both modes. The dot may be in
// the asked path, appear once "img/.." is collapsed, or lie only in a link's target, as with
// key.json pointing into .ssh.
TEST_F(ServedFileTest, HiddenFilesAreNotServedEvenThroughALinkThatLooksPlain) {
  scratch_.WriteFile("site/.ssh/id_rsa", "KEY");
  scratch_.WriteFile("site/.git/config", "[core]");
  fs::create_symlink(".ssh/id_rsa", root_ + "/key.json");
  for (BeneathCheck check : {BeneathCheck::kKernelFirst, BeneathCheck::kDescriptorOnly}) {
    for (const char* relative : {".ssh/id_rsa", ".git/config", "key.json", "img/../.ssh/id_rsa"}) {
      for (Use use : {Use::kPage, Use::kEmbedded, Use::kScriptRead}) {
        auto opened = OpenBeneath(root_, relative, temp_, {use, {}}, check);
        ASSERT_TRUE(std::holds_alternative<Refusal>(opened)) << relative;
        EXPECT_EQ(std::get<Refusal>(opened), Refusal::kHidden) << relative;
      }
    }
  }
}

// ReachRules lists home folders. When the root is a home, or a folder above one, only files
// directly in the root are served. index.html passes, while img/pic.png, and "inside" which leads
// into img, give kBesideOnly.
TEST_F(ServedFileTest, AHomeFolderAsRootServesOnlyWhatLiesBesideTheDocument) {
  // The folder is somebody's home: reached directly, and as the folder above another home.
  for (const std::string& home : {root_, root_ + "/users/ana"}) {
    const ReachRules rules{Use::kEmbedded, {home}};
    EXPECT_TRUE(std::holds_alternative<ServedFile>(OpenBeneath(root_, "index.html", temp_, rules))) << home;
    for (const char* relative : {"img/pic.png", "inside"}) {
      auto opened = OpenBeneath(root_, relative, temp_, rules);
      ASSERT_TRUE(std::holds_alternative<Refusal>(opened)) << relative;
      EXPECT_EQ(std::get<Refusal>(opened), Refusal::kBesideOnly) << relative;
    }
  }
  // A project folder inside the home is served whole.
  EXPECT_TRUE(std::holds_alternative<ServedFile>(OpenBeneath(root_, "img/pic.png", temp_, {Use::kEmbedded, {scratch_.path()}})));
}

}  // namespace
}  // namespace ostrivel
