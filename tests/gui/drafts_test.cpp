// A window's draft kept while its text is unsaved, and earlier runs' drafts offered back.
#include <gtest/gtest.h>
#include <gtkmm/recentmanager.h>
#include <gtkmm/window.h>
#include <glibmm/convert.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "codepage/codepage.h"
#include "drafts/draft_file.h"
#include "drafts/window_drafts.h"
#include "editor/editor_pane.h"
#include "file_bytes.h"
#include "gui_test_support.h"
#include "unit/scratch_dir.h"

namespace ostrivel {
namespace {

using testing::RunUntil;
using testing::ScratchDir;

// Copies in pieces of three characters, so that typing lands in the middle of a copy.
constexpr DraftTiming kQuick{.delay_ms = 10, .piece_chars = 3};

// The starter page a fresh editor holds; tests compare against it to show that nothing was
// restored or replaced before an answer.
std::string Skeleton() { return std::string(kStarterSkeleton); }

// Each test gets an editor in its own window and a WindowDrafts over a folder inside a scratch
// directory, so no test sees another's drafts.
class DraftsTest : public ::testing::Test {
 protected:
  // folder_ is built from scratch_'s path, which works only because scratch_ is declared before
  // folder_ and members are built in declaration order.
  DraftsTest() : folder_(scratch_.path() + "/state/ostrivel") {}

  // The editor must exist before WindowDrafts, which is given a reference to it.
  void Open(DraftTiming timing = kQuick) {
    editor_ = std::make_unique<EditorPane>(EditorSettings::MainEditor());
    window_.add(editor_->widget());
    window_.show_all();
    drafts_ = std::make_unique<WindowDrafts>(*editor_, folder_, timing);
  }
  // The reverse order: drafts go first, while the editor they follow is still alive. Destroying
  // them is what writes the last draft out, as the test of text typed just before the end shows.
  void Close() {
    drafts_.reset();
    window_.remove();
    editor_.reset();
  }

  // A negative offset appends at the end; any other value is a character offset, not a byte
  // offset.
  void Type(const std::string& utf8, int at = -1) {
    auto buffer = editor_->buffer();
    buffer->insert(at < 0 ? buffer->end() : buffer->get_iter_at_offset(at), utf8);
  }
  // The draft once the window has handed everything over.
  std::optional<std::string> SettledDraft() {
    // The keeper having nothing queued is not enough: the worker may still be writing, so this
    // also waits for it to go idle before reading the file. No file for the current id gives
    // nullopt.
    EXPECT_TRUE(RunUntil([&] { return !drafts_->keeper().Pending(); }));
    drafts_->keeper().worker().WaitIdle();
    const auto text = folder_.ReadWhole(drafts_->keeper().worker().CurrentId());
    return text ? std::optional<std::string>(text->bytes) : std::nullopt;
  }
  bool BarSays(std::string_view part) { return drafts_->bar().OfferText().find(part) != std::string::npos; }

  ScratchDir scratch_;
  DraftFolder folder_;
  Gtk::Window window_;
  std::unique_ptr<EditorPane> editor_;
  std::unique_ptr<WindowDrafts> drafts_;
};

TEST_F(DraftsTest, DraftHoldsTheBytesASaveWouldWriteUntilNothingIsUnsaved) {
  Open();
  EXPECT_FALSE(SettledDraft()) << "the start-up page is not a draft";
  // No two characters alike, so that a copy put together wrongly cannot come out right.
  std::string distinct;
  // These are 600 consecutive CJK characters. After each multiple of 20, from U+4E0C on, an emoji
  // and a line break follow, 30 times in all, so characters outside the basic plane and line ends
  // are mixed in.
  for (gunichar c = 0x4E00; c < 0x4E00 + 600; ++c) {
    // Six bytes are enough for the longest sequence g_unichar_to_utf8 writes.
    char utf8[6];
    distinct.append(utf8, g_unichar_to_utf8(c, utf8));
    if (c % 20 == 0) distinct += "😀\n";
  }
  Type(distinct, 0);
  // Deleting and typing while a copy is taken: across the end of the part copied so far,
  // inside it, at its end, just behind it and ahead of it.
  auto buffer = editor_->buffer();
  const auto erase = [&](int from, int to) { buffer->erase(buffer->get_iter_at_offset(from), buffer->get_iter_at_offset(to)); };
  const auto copied = [&] { return drafts_->keeper().CopiedChars(); };
  // Each round waits for more than 40 copied characters, so that the offsets a few characters
  // behind the copy point stay inside the text. copied() is read again for each edit, because the
  // copy goes on between them.
  for (const int behind : {0, 1, 3, 7, 20}) {
    ASSERT_TRUE(RunUntil([&] { return copied() > 40; }));
    erase(copied() - 2, copied() + 10);
    erase(copied() - 12, copied() - 6);
    const int at = copied() - behind;
    Type("<title>草稿😀</title>", at);
    Type("\n", at + 60);
  }
  // Both reads must equal Content(), the bytes a save would write, with CR LF line ends and code
  // page 936.
  EXPECT_EQ(SettledDraft(), editor_->Content());
  EXPECT_EQ(folder_.ReadWhole(drafts_->keeper().worker().CurrentId())->bytes, editor_->Content());

  // Marking the text saved must remove the draft, and the next typing must start a new one.
  drafts_->DocumentSaved("");
  EXPECT_FALSE(SettledDraft()) << "a save removes the draft";
  Type(" more");
  EXPECT_EQ(SettledDraft(), editor_->Content());
  drafts_->DocumentSaved("");
  Type(" typed at once");
  EXPECT_EQ(SettledDraft(), editor_->Content()) << "typed while the saved text was copied";

  // An Open shows another buffer: its text is what the draft follows from then on.
  editor_->ReplaceWithPlainText("opened\r\n\x81\x30\x81\x30");
  // The replaced buffer's raw bytes reach the draft unchanged.
  EXPECT_EQ(SettledDraft(), "opened\r\n\x81\x30\x81\x30");
  drafts_->DocumentSaved("");
  EXPECT_FALSE(SettledDraft());
}

TEST_F(DraftsTest, TextTypedJustBeforeTheWindowEndsIsKept) {
  // A one-hour delay means only Close can write this draft.
  Open({.delay_ms = 60 * 60 * 1000, .piece_chars = 3});  // no copy before the end
  Type("last words");
  const std::string expected = editor_->Content();
  const std::string id = drafts_->keeper().worker().CurrentId();
  Close();
  const auto kept = folder_.ReadWhole(id);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->bytes, expected);
  // Closing also releases the lock, so the draft counts as free for a later run to offer.
  EXPECT_FALSE(folder_.InUse(id));
  EXPECT_FALSE(std::filesystem::exists(folder_.LockPath(id)));
}

TEST_F(DraftsTest, EarlierDraftsAreOfferedNewestFirstAndAnswered) {
  ASSERT_EQ(folder_.Prepare(), 0);
  const std::string older = "00000000000000a1", newer = "00000000000000a2", damaged = "00000000000000a3",
                    running = "00000000000000a4";
  const std::string older_bytes = "<title>\xBE\xC9\xB8\xE5</title>\r\nold";  // 旧稿
  ASSERT_EQ(folder_.Write(older, older_bytes), 0);
  ASSERT_EQ(folder_.Write(newer, "new\r\n\xFF"), 0);
  ASSERT_EQ(folder_.Write(running, "someone else's"), 0);
  // Dating older's times back to 1000 seconds after the epoch makes it the older of the two free
  // drafts.
  const timespec long_ago[2] = {{1000, 0}, {1000, 0}};
  utimensat(AT_FDCWD, folder_.DraftPath(older).c_str(), long_ago, 0);
  // A header followed by bytes that do not match it makes a damaged file; it is neither offered
  // nor deleted.
  testing::WriteFileBytes(folder_.DraftPath(damaged), DraftHeader("whole") + "cut");
  // Holding running's lock stands for another live window, so its draft is never offered.
  auto held = folder_.Lock(running);
  ASSERT_TRUE(held);

  Open();
  // "new\r\n\xFF" is 3 + 2 + 1 = 6 bytes, so the newer draft is offered first. Only older is
  // counted as still to come.
  ASSERT_TRUE(RunUntil([&] { return BarSays("6 字节"); })) << drafts_->bar().OfferText();
  EXPECT_TRUE(BarSays("之后还有 1 份"));
  EXPECT_TRUE(BarSays("未命名")) << "a draft of no document says so";
  EXPECT_EQ(editor_->Content(), Skeleton()) << "nothing changes before an answer";
  Type("typed before answering");
  // Typing before answering leaves the offer as it was.
  EXPECT_TRUE(BarSays("6 字节"));

  // Restore replaces the text with newer, and the bar moves on to offer older, whose title is
  // shown.
  drafts_->bar().Give(DraftBar::Answer::Restore);
  ASSERT_TRUE(RunUntil([&] { return BarSays("旧稿"); })) << drafts_->bar().OfferText();
  EXPECT_EQ(editor_->Content(), "new\r\n\xFF");
  // Undo and redo each take one step, so the restored text is back before typing resumes.
  g_signal_emit_by_name(editor_->view().gobj(), "undo");
  EXPECT_EQ(editor_->Content(), Skeleton() + "typed before answering") << "one step undoes the restore";
  g_signal_emit_by_name(editor_->view().gobj(), "redo");
  Type("!");
  EXPECT_EQ(SettledDraft(), "new\r\n\xFF!") << "the restored draft is this window's now";
  EXPECT_EQ(drafts_->keeper().worker().CurrentId(), newer);

  // Discard deletes only the offered draft; the damaged and locked files keep their bytes.
  drafts_->bar().Give(DraftBar::Answer::Discard);
  ASSERT_TRUE(RunUntil([&] { return drafts_->bar().OfferText().empty(); }));
  EXPECT_FALSE(std::filesystem::exists(folder_.DraftPath(older)));
  EXPECT_TRUE(std::filesystem::exists(folder_.DraftPath(damaged))) << "a damaged file is left alone";
  EXPECT_EQ(folder_.ReadWhole(running)->bytes, "someone else's");
}

TEST_F(DraftsTest, AnUnusableFolderTurnsDraftsOffWithOneNotice) {
  // A regular file at "state" means the draft folder below it cannot be made.
  testing::WriteFileBytes(scratch_.path() + "/state", "a file where the folder should be");
  Open();
  Type("a");
  ASSERT_TRUE(RunUntil([&] { return !drafts_->bar().NoticeText().empty(); }));
  EXPECT_NE(drafts_->bar().NoticeText().find("不再保存草稿"), std::string::npos) << drafts_->bar().NoticeText();
  // From here on, any further change of the bar fails the test: the notice is given once.
  drafts_->bar().signal_changed().connect([] { ADD_FAILURE() << "told again"; });
  Type("b");
  EXPECT_FALSE(SettledDraft());
}

// The window with a draft waiting starts as it always does; the bar only offers.
TEST(DraftsWindowTest, StartsAsUsualWithADraftOffered) {
  ScratchDir scratch;
  DraftFolder folder(scratch.path() + "/ostrivel");
  ASSERT_EQ(folder.Prepare(), 0);
  ASSERT_EQ(folder.Write("00000000000000b1", "<title>t</title>"), 0);
  MainWindowParts parts = MainWindowParts::Standard();
  parts.draft_folder = folder.path();
  auto window = MainWindow::Build(std::move(parts));
  // The offer comes in while the window shows the skeleton as usual, with focus in the editor.
  ASSERT_TRUE(RunUntil([&] { return !window->drafts()->bar().OfferText().empty(); }));
  EXPECT_EQ(window->editor().Content(), Skeleton());
  EXPECT_EQ(window->get_focus(), &window->editor().view()) << (window->get_focus() ? G_OBJECT_TYPE_NAME(window->get_focus()->gobj()) : "none");
  EXPECT_TRUE(RunUntil([&] { return window->get_title() == "Ostrivel说明  —— OstrivelV1.0"; })) << window->get_title();
}

// A document saved or opened leaves nothing unsaved, and the desktop lists it as recent.
TEST(DraftsWindowTest, SavedAndOpenedDocumentsEndTheDraftAndAreListedAsRecent) {
  ScratchDir scratch;
  DraftFolder folder(scratch.path() + "/ostrivel");
  std::optional<FileDialogAnswer> answer;
  MainWindowParts parts = MainWindowParts::Standard();
  parts.draft_folder = folder.path();
  parts.draft_timing = kQuick;
  // std::exchange hands each dialog the prepared answer once; a later dialog gets nullopt.
  parts.file_dialog = [&](const FileDialogRequest&, Gtk::Window*) { return std::exchange(answer, std::nullopt); };
  auto window = MainWindow::Build(std::move(parts));
  WindowDrafts& drafts = *window->drafts();
  const auto settled_draft = [&] {
    EXPECT_TRUE(RunUntil([&] { return !drafts.keeper().Pending(); }));
    drafts.keeper().worker().WaitIdle();
    const auto text = folder.ReadWhole(drafts.keeper().worker().CurrentId());
    return text ? std::optional<std::string>(text->bytes) : std::nullopt;
  };
  // The recent list updates asynchronously, so this polls for the file's URI.
  const auto listed = [](const std::string& path) {
    return RunUntil([&] { return Gtk::RecentManager::get_default()->has_item(Glib::filename_to_uri(path)); });
  };
  auto buffer = window->editor().buffer();

  buffer->insert(buffer->begin(), "saved ");
  EXPECT_EQ(settled_draft(), window->editor().Content());
  const std::string saved = scratch.path() + "/saved.htm";
  answer = FileDialogAnswer{saved, 1};
  testing::SendKey(*window, GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_EQ(testing::ReadFileBytes(saved), window->editor().Content());
  EXPECT_FALSE(settled_draft());
  EXPECT_TRUE(listed(saved));

  buffer->insert(buffer->begin(), "unsaved ");
  EXPECT_TRUE(settled_draft());
  // This text is typed after the last settled draft, so only the Open's own keeping can save it.
  buffer->insert(buffer->begin(), "typed just now ");  // not in the draft yet
  const std::string unsaved = window->editor().Content();
  const std::string opened = scratch.WriteFile("opened.txt", "opened");
  answer = FileDialogAnswer{opened, -1};
  testing::SendKey(*window, GDK_KEY_o, GDK_CONTROL_MASK);
  ASSERT_TRUE(RunUntil([&] { return window->editor().Content() == "opened"; }));
  EXPECT_FALSE(settled_draft());
  EXPECT_TRUE(listed(opened));

  // What the Open replaced unsaved is a draft of its own, named after its document, which a
  // later start offers back.
  const std::vector<DraftOffer> offers = folder.Offers();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].document, "saved.htm");
  EXPECT_EQ(folder.ReadWhole(offers[0].id)->bytes, unsaved);
  EXPECT_NE(DraftOfferText(offers[0], 0).find("属于 saved.htm"), std::string::npos) << DraftOfferText(offers[0], 0);

  // An Open over a text with nothing unsaved keeps nothing.
  answer = FileDialogAnswer{saved, 1};
  // Opening over a text with nothing unsaved leaves the count of offers at one.
  testing::SendKey(*window, GDK_KEY_o, GDK_CONTROL_MASK);
  ASSERT_TRUE(RunUntil([&] { return window->editor().Content() == testing::ReadFileBytes(saved); }));
  EXPECT_EQ(folder.Offers().size(), 1u);
}

}  // namespace
}  // namespace ostrivel
