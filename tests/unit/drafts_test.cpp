// Draft files, the draft folder with its locks, and the worker that keeps a window's draft.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "codepage/codepage.h"
#include "drafts/draft_file.h"
#include "drafts/draft_folder.h"
#include "drafts/draft_worker.h"
#include "unit/odd_entries.h"
#include "unit/scratch_dir.h"

namespace ostrivel {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;

std::string FileOf(std::string_view bytes) { return DraftHeader(bytes) + std::string(bytes); }

std::optional<std::string> BytesOf(const std::optional<DraftText>& text) {
  return text ? std::optional<std::string>(text->bytes) : std::nullopt;
}

TEST(DraftFile, WholeBytesComeBackExactly) {
  const std::string cases[] = {
      "",
      "<html>\r\n<title>\xC4\xE3\xBA\xC3</title>\r\n</html>",
      std::string("raw \x80\xFF\x00 bytes\r\n\x95\x32\x82\x36", 18),
      std::string(300000, '\n'),
  };
  for (const std::string& bytes : cases) {
    const auto back = DraftBytesFromFile(FileOf(bytes));
    ASSERT_TRUE(back.has_value()) << bytes.size();
    EXPECT_EQ(back->bytes, bytes);
    EXPECT_EQ(back->encoding, codepage::DocumentEncoding{});
  }
}

// A draft of a UTF-8 document says so, and comes back as the same text in the same encoding;
// its title is read in it. A field this program never writes makes no draft.
TEST(DraftFile, TheEncodingOfTheTextComesBackWithIt) {
  using codepage::DocumentEncoding, codepage::TextEncoding, codepage::LineEnds;
  const std::string page = "\xEF\xBB\xBF<title>\xE6\x8A\xA5\xE5\x90\x8D\xE8\xA1\xA8</title>\n";  // 报名表
  for (const DocumentEncoding& encoding :
       {DocumentEncoding{TextEncoding::kUtf8, false, LineEnds::kCrLf}, DocumentEncoding{TextEncoding::kUtf8, true, LineEnds::kLf},
        DocumentEncoding{TextEncoding::kGbk, false, LineEnds::kLf}}) {
    const auto back = DraftBytesFromFile(DraftHeader(page, encoding) + page);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->bytes, page);
    // Code page 936 text is always written with CR LF: its line-end style is no part of it.
    EXPECT_EQ(back->encoding, encoding.encoding == TextEncoding::kGbk ? DocumentEncoding{} : encoding);
  }
  EXPECT_EQ(PageTitleOf(page, 40, TextEncoding::kUtf8), "报名表");
  EXPECT_TRUE(DraftBytesFromFile(DraftHeader("x") + "x"));
  EXPECT_FALSE(DraftBytesFromFile(std::string(DraftHeader("x")).insert(DraftHeader("x").size() - 1, "encoding=utf-16\n") + "x"));
}

TEST(DraftFile, TheDocumentsNameComesBackWithIt) {
  EXPECT_EQ(DraftBytesFromFile(DraftHeader("x", {}, "笔记.html") + "x")->document, "笔记.html");
  EXPECT_EQ(DraftBytesFromFile(DraftHeader("x") + "x")->document, "");
  EXPECT_EQ(DraftBytesFromFile(DraftHeader("x", {}, "two\nlines") + "x")->document, "two lines");
  const auto long_name = DraftBytesFromFile(DraftHeader("x", {}, std::string(100, 'a') + std::string(100, '\xE5')) + "x");
  ASSERT_TRUE(long_name);  // cut to fit the header
  EXPECT_LT(long_name->document.size(), 200u);
}

TEST(DraftFile, AnythingNotWholeIsRefused) {
  const std::string whole = FileOf("<p>\xC4\xE3\xBA\xC3</p>\r\n");
  std::string flipped = whole;
  flipped.back() ^= 1;
  std::string wrong_length = whole;
  wrong_length.replace(wrong_length.find("length=") + 7, 2, "99");
  const std::string cases[] = {
      whole.substr(0, whole.size() - 1),              // cut short
      whole + "x",                                    // grown
      flipped,                                        // damaged
      wrong_length,                                   // header lies
      "OSTRIVEL-DRAFT 2\nlength=0\nfnv1a64=0\n\n",    // another format
      "<html></html>",                                // a foreign file
      whole.substr(0, whole.find("\n\n") + 1),        // header without its end
      "",
  };
  for (const std::string& file : cases) EXPECT_FALSE(DraftBytesFromFile(file).has_value()) << file;
}

TEST(DraftFile, PageTitleIsReadAsABrowserShowsIt) {
  const struct {
    std::string bytes;
    std::string title;
  } cases[] = {
      {"<html><head><title>\xC4\xE3\xBA\xC3 page</title></head>", "你好 page"},
      {"<TITLE lang=zh>\r\n  a\r\n  b  </Title>", "a b"},
      {"<title></title>", ""},
      {"<titles>x</titles>", ""},
      {"<title>never closed", ""},
      {"no title here", ""},
      {"<title>" + std::string(100, 'x') + "</title>", std::string(40, 'x') + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(PageTitleOf(c.bytes), c.title) << c.bytes;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(DraftFolder, OffersOnlyWholeDraftsOfEndedWindowsNewestFirstAndDeletesNothing) {
  ScratchDir scratch;
  DraftFolder folder(scratch.path() + "/state/ostrivel");
  ASSERT_EQ(folder.Prepare(), 0);
  EXPECT_EQ(ModeOf(folder.path()), 0700u);

  const std::string older = "0000000000000001", newer = "0000000000000002", running = "0000000000000003",
                    damaged = "0000000000000004";
  ASSERT_EQ(folder.Write(older, "<title>old</title>"), 0);
  ASSERT_EQ(folder.Write(newer, "new"), 0);
  ASSERT_EQ(folder.Write(running, "still typing"), 0);
  EXPECT_EQ(ModeOf(folder.DraftPath(older)), 0600u);
  const timespec times[2] = {{1000, 0}, {1000, 0}};
  utimensat(AT_FDCWD, folder.DraftPath(older).c_str(), times, 0);
  auto held = folder.Lock(running);
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(folder.Lock(running).has_value()) << "a held lock is not taken twice";
  EXPECT_TRUE(folder.InUse(running));
  std::string bad = FileOf("damaged");
  bad.back() = '!';
  testing::WriteFileBytes(folder.DraftPath(damaged), bad);
  std::filesystem::create_symlink(folder.DraftPath(newer), folder.DraftPath("00000000000000aa"));
  testing::WriteFileBytes(folder.path() + "/notes.draft", FileOf("foreign"));
  testing::WriteFileBytes(folder.path() + "/README", "foreign");
  const auto before = Names(folder.path());

  const auto offers = folder.Offers();
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0].id, newer);
  EXPECT_EQ(offers[0].length, 3u);
  EXPECT_EQ(offers[1].id, older);
  EXPECT_EQ(offers[1].title, "old");
  EXPECT_EQ(offers[1].written, 1000);
  EXPECT_EQ(Names(folder.path()), before);

  // Once its window has ended, the draft it held is offered too.
  held->Release(/*remove_file=*/false);
  EXPECT_FALSE(folder.InUse(running));
  EXPECT_EQ(folder.Offers().size(), 3u);
}

struct Entry {
  mode_t mode = 0;
  uid_t owner = 0;
  bool operator==(const Entry&) const = default;
};
Entry EntryOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return {static_cast<mode_t>(info.st_mode & 07777), info.st_uid};
}

std::string PrivateName() { return "drafts-" + std::to_string(geteuid()); }

bool GiveAway(const std::string& path) { return chown(path.c_str(), 65534, 65534) == 0; }

// A state folder that is not the user's private one is left exactly as it is: the drafts go
// to a private folder of the program's own inside it, or, when that name is taken by anything
// but such a folder, drafts are off for the run.
TEST(DraftFolder, AFolderThatIsNotPrivateKeepsItsModeAndOwner) {
  enum Where { kInPlace, kPrivateFolder, kOff };
  const struct {
    const char* name;
    // Makes the folder the environment names at `place` (its target beneath `scratch`).
    std::function<bool(const ScratchDir& scratch, const std::string& place)> make;
    bool needs_root;
    Where where;
  } cases[] = {
      {"private folder of the user's",
       [](const ScratchDir&, const std::string& place) { return mkdir(place.c_str(), 0700) == 0; }, false, kInPlace},
      {"link to a private folder of the user's",
       [](const ScratchDir& scratch, const std::string& place) {
         return mkdir((scratch.path() + "/mine").c_str(), 0700) == 0 && testing::MakeSymlink(scratch.path() + "/mine", place);
       },
       false, kInPlace},
      {"link to a shared 0777 folder",
       [](const ScratchDir& scratch, const std::string& place) {
         const std::string shared = scratch.Folder("shared");
         return chmod(shared.c_str(), 0777) == 0 && testing::MakeSymlink(shared, place);
       },
       false, kPrivateFolder},
      {"link to a shared 0755 folder",
       [](const ScratchDir& scratch, const std::string& place) {
         const std::string shared = scratch.Folder("shared");
         return chmod(shared.c_str(), 0755) == 0 && testing::MakeSymlink(shared, place);
       },
       false, kPrivateFolder},
      {"group-readable folder",
       [](const ScratchDir&, const std::string& place) { return mkdir(place.c_str(), 0750) == 0 && chmod(place.c_str(), 0750) == 0; },
       false, kPrivateFolder},
      {"another user's folder",
       [](const ScratchDir&, const std::string& place) { return mkdir(place.c_str(), 0700) == 0 && GiveAway(place); }, true,
       kPrivateFolder},
      {"private folder's name taken by a link",
       [](const ScratchDir& scratch, const std::string& place) {
         return mkdir(place.c_str(), 0755) == 0 && chmod(place.c_str(), 0755) == 0 &&
                mkdir((scratch.path() + "/elsewhere").c_str(), 0700) == 0 &&
                testing::MakeSymlink(scratch.path() + "/elsewhere", place + "/" + PrivateName());
       },
       false, kOff},
      {"private folder's name taken by a shared folder",
       [](const ScratchDir&, const std::string& place) {
         const std::string inside = place + "/" + PrivateName();
         return mkdir(place.c_str(), 0755) == 0 && chmod(place.c_str(), 0755) == 0 && mkdir(inside.c_str(), 0700) == 0 &&
                chmod(inside.c_str(), 0755) == 0;
       },
       false, kOff},
      {"private folder's name taken by another user's folder",
       [](const ScratchDir&, const std::string& place) {
         const std::string inside = place + "/" + PrivateName();
         return mkdir(place.c_str(), 0755) == 0 && chmod(place.c_str(), 0755) == 0 && mkdir(inside.c_str(), 0700) == 0 &&
                GiveAway(inside);
       },
       true, kOff},
      {"private folder's name taken by a file",
       [](const ScratchDir&, const std::string& place) {
         return mkdir(place.c_str(), 0755) == 0 && chmod(place.c_str(), 0755) == 0 &&
                (testing::WriteFileBytes(place + "/" + PrivateName(), "x"), true);
       },
       false, kOff},
      {"private folder already made by an earlier run",
       [](const ScratchDir&, const std::string& place) {
         return mkdir(place.c_str(), 0755) == 0 && chmod(place.c_str(), 0755) == 0 &&
                mkdir((place + "/" + PrivateName()).c_str(), 0700) == 0;
       },
       false, kPrivateFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && geteuid() != 0) {
      std::cout << "[  SKIPPED ] " << c.name << ": a folder of another user can be made only by root\n";
      continue;
    }
    ScratchDir scratch;
    const std::string place = scratch.path() + "/state/ostrivel";
    std::filesystem::create_directories(scratch.path() + "/state");
    ASSERT_TRUE(c.make(scratch, place));
    const Entry place_before = EntryOf(place);
    const std::string inside = place + "/" + PrivateName();
    const bool inside_was_there = std::filesystem::exists(std::filesystem::symlink_status(inside));
    const Entry inside_before = EntryOf(inside);

    DraftFolder folder(place);
    const int prepared = folder.Prepare();
    EXPECT_EQ(EntryOf(place), place_before) << "the named folder keeps its mode and owner";
    if (inside_was_there) {
      EXPECT_EQ(EntryOf(inside), inside_before) << "what held the name keeps its mode and owner";
    }
    if (c.where == kOff) {
      EXPECT_NE(prepared, 0);
      EXPECT_TRUE(folder.Offers().empty());
      continue;
    }
    ASSERT_EQ(prepared, 0);
    EXPECT_EQ(folder.path(), c.where == kInPlace ? place : inside);
    EXPECT_EQ(ModeOf(folder.path()), 0700u);
    const std::string id = "00000000000000c1";
    ASSERT_EQ(folder.Write(id, "<title>kept</title>"), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder.DraftPath(id))));
    // The next start finds it where this one left it.
    const auto offers = DraftFolder(place).Offers();
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].title, "kept");
  }
}

// A lock file nobody can hold a lock through (a link, a FIFO) neither holds up the listing
// nor keeps the draft from being taken: it is replaced by a real lock file, and whatever a
// link led to is left alone.
TEST(DraftFolder, ALockFileThatIsNotAFileIsReplacedAndNothingBehindItChanges) {
  const struct {
    const char* name;
    std::function<bool(const ScratchDir&, const std::string& lock)> make;
  } cases[] = {
      {"link to a file elsewhere",
       [](const ScratchDir& scratch, const std::string& lock) {
         return testing::MakeSymlink(scratch.WriteFile("elsewhere/precious", "precious"), lock);
       }},
      {"link to the draft itself",
       [](const ScratchDir&, const std::string& lock) { return testing::MakeSymlink(lock.substr(0, lock.size() - 5) + ".draft", lock); }},
      {"dangling link", [](const ScratchDir&, const std::string& lock) { return testing::MakeSymlink("/nonexistent/lock", lock); }},
      {"FIFO", [](const ScratchDir&, const std::string& lock) { return testing::MakeFifo(lock); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    DraftFolder folder(scratch.path() + "/ostrivel");
    ASSERT_EQ(folder.Prepare(), 0);
    const std::string id = "00000000000000d1";
    ASSERT_EQ(folder.Write(id, "draft"), 0);
    ASSERT_TRUE(c.make(scratch, folder.LockPath(id)));

    EXPECT_FALSE(folder.InUse(id));
    ASSERT_EQ(folder.Offers().size(), 1u);
    // What 丢弃 does.
    auto lock = folder.Lock(id);
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder.LockPath(id))));
    EXPECT_TRUE(folder.InUse(id));
    folder.Remove(id);
    lock->Release(/*remove_file=*/true);
    EXPECT_TRUE(folder.Offers().empty());
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{}) << "nothing moved aside stays";
    if (std::filesystem::exists(scratch.path() + "/elsewhere/precious")) {
      EXPECT_EQ(testing::ReadFileBytes(scratch.path() + "/elsewhere/precious"), "precious");
    }
  }
}

// A draft is written without a name until it is whole: no partial file stays beside it, and
// one that an ended writer left is removed when the drafts are listed, unless its writer runs.
TEST(DraftFolder, NoPartialFileOutlivesItsWriter) {
  ScratchDir scratch;
  DraftFolder folder(scratch.path() + "/ostrivel");
  ASSERT_EQ(folder.Prepare(), 0);
  const std::string ended = "00000000000000e1", running = "00000000000000e2", rewritten = "00000000000000e3";
  ASSERT_EQ(folder.Write(ended, "first"), 0);
  ASSERT_EQ(folder.Write(ended, "second"), 0);
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{ended + ".draft"});
  EXPECT_EQ(BytesOf(folder.ReadWhole(ended)), "second");

  // What writers ended between naming and renaming leave, one of them still running.
  const auto partial = [&](const std::string& id) { return folder.path() + "/." + id + ".partial"; };
  testing::WriteFileBytes(partial(ended), FileOf("cut"));
  testing::WriteFileBytes(partial(running), FileOf("being written"));
  auto held = folder.Lock(running);
  ASSERT_TRUE(held);
  testing::WriteFileBytes(partial(rewritten), FileOf("left"));
  ASSERT_EQ(folder.Write(rewritten, "old"), 0);
  testing::WriteFileBytes(partial(rewritten), FileOf("left again"));
  ASSERT_EQ(folder.Write(rewritten, "new"), 0) << "a partial file in the way is no obstacle";
  EXPECT_EQ(BytesOf(folder.ReadWhole(rewritten)), "new");

  const auto offers = folder.Offers();
  EXPECT_EQ(offers.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(partial(ended)));
  EXPECT_FALSE(std::filesystem::exists(partial(rewritten)));
  EXPECT_TRUE(std::filesystem::exists(partial(running))) << "its writer runs";
}

// What happens to a draft when the state folder is missing, unwritable or full: the text
// is written where it can be; otherwise drafts are turned off once, with the reason.
class Mount {
 public:
  Mount(const std::string& path, const char* options) : path_(path) {
    std::filesystem::create_directories(path);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
  }
  ~Mount() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_;
};

TEST(DraftWorker, StateFolderCases) {
  const std::string big(256 * 1024, 'x');
  const struct {
    const char* name;
    const char* mount_options;  // a tmpfs at the state home, or none
    std::string text;
    int error;  // what turns drafts off; 0: the draft is written
  } cases[] = {
      {"missing folder is made", nullptr, "typed 你好\n😀", 0},
      {"read-only folder", "ro,size=64k", "typed", EROFS},
      {"full folder", "size=64k", big, ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const std::string home = scratch.path() + "/state";
    std::optional<Mount> mounted;
    if (c.mount_options) {
      mounted.emplace(home, c.mount_options);
      if (!mounted->mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    DraftFolder folder(home + "/ostrivel");
    std::atomic<int> failures = 0, error = 0;
    std::string id;
    {
      DraftWorker worker(folder, [&](int e) {
        ++failures;
        error = e;
      });
      worker.SetSaved("skeleton");
      worker.Keep(c.text);
      worker.Keep(c.text + "more");  // after a failure nothing is tried or told again
      worker.WaitIdle();
      id = worker.CurrentId();
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(failures, c.error ? 1 : 0);
      if (!c.error) {
        EXPECT_EQ(ModeOf(folder.path()), 0700u);
        EXPECT_EQ(ModeOf(folder.DraftPath(id)), 0600u);
        EXPECT_EQ(BytesOf(folder.ReadWhole(id)), codepage::EditorTextToBytes(c.text + "more"));
        EXPECT_TRUE(folder.InUse(id));
      }
    }
    if (!c.error) {
      EXPECT_EQ(Names(folder.path()), std::vector<std::string>{id + ".draft"}) << "the lock goes with the window";
    } else if (std::filesystem::exists(folder.path())) {
      for (const auto& name : Names(folder.path())) EXPECT_EQ(name.find("partial"), std::string::npos) << name;
    }
  }
}

TEST(DraftWorker, DraftFollowsWhatIsUnsaved) {
  ScratchDir scratch;
  DraftFolder folder(scratch.path() + "/ostrivel");
  DraftWorker worker(folder, [](int e) { ADD_FAILURE() << e; });
  const auto draft = [&] {
    worker.WaitIdle();
    return BytesOf(folder.ReadWhole(worker.CurrentId()));
  };
  worker.SetSaved("page\n");
  worker.Keep("page\n");
  EXPECT_FALSE(draft()) << "nothing unsaved, nothing kept";
  const codepage::DocumentEncoding utf8_lf{codepage::TextEncoding::kUtf8, false, codepage::LineEnds::kLf};
  worker.Keep("page\n", utf8_lf);
  EXPECT_EQ(draft(), "page\n") << "the same text to be saved in another encoding is unsaved";
  EXPECT_EQ(folder.ReadWhole(worker.CurrentId())->encoding, utf8_lf);
  worker.Keep("page\n");
  EXPECT_FALSE(draft());
  worker.Keep("page\nedited");
  EXPECT_EQ(draft(), "page\r\nedited");
  worker.Keep("page\n");
  EXPECT_FALSE(draft()) << "typed back to the saved text";
  worker.Keep("page\nedited again");
  worker.SetSaved("page\nedited again");
  EXPECT_FALSE(draft()) << "saved";
  worker.Keep("an earlier run's text, restored");
  ASSERT_TRUE(draft());
  const std::string own = worker.CurrentId();

  // Taking over an earlier run's draft: it becomes this window's, and the own one goes.
  const std::string earlier = "00000000000000ee";
  ASSERT_EQ(folder.Write(earlier, "restored"), 0);
  auto lock = folder.Lock(earlier);
  ASSERT_TRUE(lock);
  worker.Adopt(earlier, std::move(*lock));
  worker.Keep("restored and edited");
  EXPECT_EQ(draft(), "restored and edited");
  EXPECT_EQ(worker.CurrentId(), earlier);
  EXPECT_FALSE(folder.ReadWhole(own));
  EXPECT_FALSE(std::filesystem::exists(folder.LockPath(own)));

  // Set aside before another document replaces it: the text stays in the folder as a draft of
  // its own, no longer held, and the window goes on with a new one.
  worker.SetDocument("notes.html");
  worker.SetAside({"restored, edited and set aside"});
  worker.WaitIdle();
  EXPECT_NE(worker.CurrentId(), earlier);
  const auto aside = folder.ReadWhole(earlier);
  ASSERT_TRUE(aside);
  EXPECT_EQ(aside->bytes, "restored, edited and set aside");
  EXPECT_EQ(aside->document, "notes.html");
  EXPECT_FALSE(folder.InUse(earlier));
  const std::string next = worker.CurrentId();
  worker.SetAside({"page\nedited again"});  // the saved text: nothing is set aside
  worker.WaitIdle();
  EXPECT_EQ(worker.CurrentId(), next);
  EXPECT_FALSE(folder.ReadWhole(next));
}

}  // namespace
}  // namespace ostrivel
