/*
 * Offers the unsaved drafts found in a DraftFolder one at a time in an info bar above the editor,
 * and shows failures in a second, warning bar. Folder work (listing, locking, reading, removing)
 * is handed to worker_.Run, and its outcome comes back through gui_.Post, where offers_ and the
 * widgets are changed. The front of offers_ is the offer on show. An answer pops it, greys the
 * buttons and sets answering_ until ShowNextOffer runs once the worker is done. changed_ is
 * emitted whenever what the bars show may have changed.
 */
#include "drafts/draft_bar.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "editor/editor_pane.h"

namespace ostrivel {
namespace {

// Positive ids keep clear of GTK's predefined responses, which are negative. OnResponse ignores
// any other id.
enum Response { kRestore = 1, kDiscard = 2 };

void UseAsBar(Gtk::InfoBar& bar, Gtk::Label& label, Gtk::MessageType type) {
  bar.set_message_type(type);
  label.set_line_wrap(true);
  label.set_xalign(0);
  label.show();
  // The bar tells; it never takes the keyboard from the editor.
  bar.set_can_focus(false);
  dynamic_cast<Gtk::Container*>(bar.get_content_area())->add(label);
  // With no-show-all set, a show_all on an enclosing widget leaves the bar hidden; it appears only
  // through show().
  bar.set_no_show_all(true);
}

}  // namespace

std::string DraftTimeText(std::time_t written) {
  std::tm local{};
  localtime_r(&written, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// Below 1024 the text gives whole bytes; 1536 gives "1.5 KB" and 3145728 gives "3.0 MB".
std::string DraftLengthText(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1024)
    std::snprintf(text, sizeof text, "%llu 字节", static_cast<unsigned long long>(bytes));
  else if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
  return text;
}

// more is how many offers wait behind this one: with 3 queued it is 2, and at 0 that sentence is
// left out.
std::string DraftOfferText(const DraftOffer& offer, std::size_t more) {
  std::string text = "有一份未保存的草稿（" + (offer.document.empty() ? std::string("未命名") : "属于 " + offer.document) +
                     "，" + DraftTimeText(offer.written) + " 写下，" + DraftLengthText(offer.length);
  if (!offer.title.empty()) text += "，标题“" + offer.title + "”";
  text += "）。";
  if (more > 0) text += "之后还有 " + std::to_string(more) + " 份。";
  return text;
}

DraftBar::DraftBar(EditorPane& editor, DraftFolder folder, Restored restored)
    : editor_(editor), folder_(std::move(folder)), restored_(std::move(restored)) {
  UseAsBar(offer_bar_, offer_label_, Gtk::MESSAGE_QUESTION);
  offer_bar_.add_button("恢复(_R)", kRestore);
  offer_bar_.add_button("丢弃(_D)", kDiscard);
  offer_bar_.signal_response().connect([this](int response) { OnResponse(response); });
  UseAsBar(notice_bar_, notice_label_, Gtk::MESSAGE_WARNING);
  notice_bar_.set_show_close_button(true);
  notice_bar_.signal_response().connect([this](int) {
    notice_bar_.hide();
    changed_.emit();
  });
  bars_.pack_start(offer_bar_, Gtk::PACK_SHRINK);
  bars_.pack_start(notice_bar_, Gtk::PACK_SHRINK);
  bars_.show();
  editor_.top_strips().pack_start(bars_, Gtk::PACK_SHRINK);

  // Until this listing is posted back, offers_ stays empty, so an answer given earlier is ignored
  // by OnResponse.
  worker_.Run([this] {
    auto offers = folder_.Offers();
    gui_.Post([this, offers = std::move(offers)]() mutable {
      offers_ = std::move(offers);
      ShowNextOffer();
    });
  });
}

DraftBar::~DraftBar() { editor_.top_strips().remove(bars_); }

void DraftBar::ShowNextOffer() {
  answering_ = false;
  if (offers_.empty()) {
    if (!offer_bar_.get_visible()) return;  // nothing was offered, nothing changes
    offer_bar_.hide();
  } else {
    offer_label_.set_text(DraftOfferText(offers_.front(), offers_.size() - 1));
    offer_bar_.set_response_sensitive(kRestore, true);
    offer_bar_.set_response_sensitive(kDiscard, true);
    offer_bar_.show();
  }
  changed_.emit();
}

void DraftBar::Give(Answer answer) { OnResponse(answer == Answer::Restore ? kRestore : kDiscard); }

void DraftBar::OnResponse(int response) {
  if (answering_ || offers_.empty() || (response != kRestore && response != kDiscard)) return;
  answering_ = true;
  offer_bar_.set_response_sensitive(kRestore, false);
  offer_bar_.set_response_sensitive(kDiscard, false);
  // Copied rather than referenced, because erasing the front would leave the reference dangling.
  const DraftOffer offer = offers_.front();
  offers_.erase(offers_.begin());
  if (response == kRestore)
    Restore(offer);
  else
    Discard(offer);
}

void DraftBar::Restore(const DraftOffer& offer) {
  struct Read {
    std::optional<DraftLock> lock;
    std::optional<DraftText> text;
  };
  worker_.Run([this, id = offer.id] {
    // Held by a shared pointer so that the callback given to gui_.Post can carry the lock and the
    // text by copy.
    auto read = std::make_shared<Read>();
    // Whoever takes the lock first restores it: two windows never both make it theirs.
    read->lock = folder_.Lock(id);
    if (read->lock) read->text = folder_.ReadWhole(id);
    // When the lock is taken but the text cannot be read, the lock is let go and the file kept. No
    // lock at all means another window has the draft.
    if (read->lock && !read->text) read->lock->Release(/*remove_file=*/false);
    gui_.Post([this, id, read] {
      if (read->text) {
        editor_.ReplaceWithPlainText(read->text->bytes, read->text->encoding);
        // The lock now belongs to the restored_ callback; the draft file is not removed here.
        restored_(id, std::move(*read->lock));
      } else {
        ShowNotice(read->lock ? "这份草稿已无法完整读出，没有恢复。" : "这份草稿已被另一个窗口恢复。");
      }
      ShowNextOffer();
    });
  });
}

void DraftBar::Discard(const DraftOffer& offer) {
  worker_.Run([this, id = offer.id] {
    // A draft another window has just taken is that window's now, and stays.
    if (auto lock = folder_.Lock(id)) {
      folder_.Remove(id);
      lock->Release(/*remove_file=*/true);
    }
    gui_.Post([this] { ShowNextOffer(); });
  });
}

void DraftBar::ShowTurnedOff(const std::string& reason) {
  ShowNotice("无法保存草稿（" + reason + "），本次运行不再保存草稿。");
}

void DraftBar::ShowNotice(const std::string& text) {
  notice_label_.set_text(text);
  notice_bar_.show();
  changed_.emit();
}

// Empty while the bar is hidden; raw() gives the label's UTF-8 bytes.
std::string DraftBar::OfferText() const { return offer_bar_.get_visible() ? offer_label_.get_text().raw() : ""; }
std::string DraftBar::NoticeText() const { return notice_bar_.get_visible() ? notice_label_.get_text().raw() : ""; }

}  // namespace ostrivel
