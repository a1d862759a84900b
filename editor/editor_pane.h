// The editor pane "超级编辑框1": a source view whose whole text reads as code page 936 bytes
// with CR LF line ends, and whose content can be replaced from plain text or RTF.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/text_encoding.h"
#include "documents/document_pieces.h"
#include "editor/document_fill.h"
#include "editor/editor_settings.h"
#include "editor/late_formatting.h"
#include "editor/line_mark.h"

typedef struct _GtkSourceBuffer GtkSourceBuffer;

namespace ostrivel {

struct RtfDocument;
class EditorPane;
class OpenJob;  // open_document.cpp

class EditorPane {
 public:
  // Builds the editor with its settings applied; throws std::runtime_error when the edit
  // control cannot be made.
  explicit EditorPane(EditorSettings settings);
  ~EditorPane();
  EditorPane(const EditorPane&) = delete;
  EditorPane& operator=(const EditorPane&) = delete;

  // The pane as placed in the window (its frame and scroll bar included).
  Gtk::Widget& widget() { return overlay_; }
  // Holds the scrolled view; bars such as the find bar lie over it.
  Gtk::Overlay& overlay() { return overlay_; }
  // Strips shown above the text, which makes room for them (the drafts bar).
  Gtk::Box& top_strips() { return strips_; }
  // The text view inside, which takes the focus.
  Gtk::TextView& view() { return *view_; }

  // "内容": the whole text, in the format of "内容格式" (plain text: code page 936 bytes,
  // every line break as CR LF; a UTF-8 document's text in its own encoding, see Encoding).
  // Read anew every time.
  std::string Content() const;
  // The same bytes in two steps: the text is taken now, on the GUI thread; the function given
  // back turns it into the content on any thread.
  std::function<std::string()> ContentMaker() const;
  // The same for a text read from the view's buffer (with hidden text as ReadsHiddenText says),
  // in pieces split between characters.
  std::function<std::string()> ContentMakerFor(std::vector<std::string> pieces) const;
  bool ReadsHiddenText() const;

  // The type size in points (9 by default); the whole view, not a document's own sizes.
  void SetFontPoints(int points);
  int FontPoints() const { return font_points_; }

  // 显示行号: the lines' numbers in a column at the text's left.
  void SetLineNumbers(bool on);
  bool LineNumbers() const;

  // 语法着色: HTML with its CSS and scripts coloured. A document with formatting of its own
  // is never coloured over.
  void SetSyntaxColours(bool on);
  bool SyntaxColours() const { return syntax_colours_; }
  // The text between two character offsets as Content() reads it, still UTF-8 with "\n"
  // line breaks; read in pieces, it lets a copy of a long text be taken a little at a time.
  Glib::ustring TextSlice(int start_offset, int end_offset) const;
  // The buffer shown now; an Open, and an undo or redo across one, put another in its place.
  const Glib::RefPtr<Gtk::TextBuffer>& buffer() const { return buffer_; }

  // "背景颜色": 0xFF000000 is the theme's own background.
  void SetBackColor(std::uint32_t color);
  std::uint32_t BackColor() const { return settings_.back_color(); }

  // Replace the whole content. Neither changes "内容格式" nor the modified flag; each is one
  // step the user can undo (Ctrl+Z) and redo (Ctrl+Shift+Z).
  void ReplaceWithPlainText(std::string_view bytes, const codepage::DocumentEncoding& encoding = {});
  void ReplaceWithRtf(std::string_view rtf);
  void ReplaceWithDocument(const RtfDocument& document);

  // The same in steps: a fill of a buffer of its own, shown once it is complete. Showing it
  // keeps the text it replaces (with that text's own undo history) as the step that Ctrl+Z
  // goes back to, so no copy of either text is made.
  DocumentFill BeginFill() const;
  void ShowFilled(DocumentFill fill);

  // A whole new version of the shown text built elsewhere (a replacement of many matches): an
  // empty buffer that reads hidden text and formatting as the shown one does (its tags are
  // the builder's to add), then shown in place of it as ShowFilled shows a document, with
  // the cursor and the top line at the given character offsets. Modified afterwards.
  Glib::RefPtr<Gtk::TextBuffer> NewBufferLikeShown() const;
  void ShowReplacement(Glib::RefPtr<Gtk::TextBuffer> buffer, int cursor_offset, int top_offset);

  // How the shown text is written as plain text: code page 936 unless it came from a UTF-8
  // document or the user chose otherwise. Each document (an Open, and the ones undo goes back
  // to) keeps its own. Setting another reports a change of the content.
  codepage::DocumentEncoding Encoding() const;
  void SetEncoding(const codepage::DocumentEncoding& encoding);
  // The encoding Content() is written in: the document's for plain text, code page 936 for RTF.
  codepage::TextEncoding ContentCharset() const;

  // A document kept for undo whose own last step goes with the step back to it: Ctrl+Z into it
  // undoes that step too (the big selection a paste replaced).
  static void UndoOnReturn(const Glib::RefPtr<Gtk::TextBuffer>& kept);

  bool Modified() const;
  const EditorSettings& settings() const { return settings_; }

  // Whether formatting of an opened document is still being applied further down.
  bool FormattingPending() const;

  // An Open still loading into this editor, kept here so that it ends with the editor; its
  // owner (open_document.cpp) sets and clears it.
  std::shared_ptr<OpenJob>& pending_open() { return pending_open_; }
  bool OpenPending() const { return pending_open_ != nullptr; }

  // Puts the cursor on line `line` (from 1) of the text as Content() reads it, at its column
  // `column` (from 1; 0 or one past the line's end: its start or end), shows it, tints the
  // line for a moment and gives the editor the keyboard. A line past the end goes to the last
  // one.
  void ShowTextLine(int line, int column = 0);
  // Selects the characters [begin, end) of the buffer (as its offsets count them), shows them
  // and gives the editor the keyboard.
  void SelectAndShow(int begin, int end);
  // Tints the line holding the character at `offset` for a moment (LineMark), until the next
  // edit at the latest.
  void MarkLineAt(int offset);
  bool LineMarked() const { return line_mark_.Shown(); }

  // Text about to go into the shown buffer (typing, a paste, a drop, any insert but an undo's
  // or a redo's) is offered to this first; true keeps it out (the filter took it over).
  using InsertFilter = std::function<bool(const Gtk::TextIter& at, std::string_view text)>;
  void SetInsertFilter(InsertFilter filter) { insert_filter_ = std::move(filter); }

  sigc::signal<void()>& signal_content_changed() { return content_changed_; }
  sigc::signal<void()>& signal_selection_changed() { return selection_changed_; }

 private:
  void ApplyFontAndColors();
  void ApplyBorder();
  void ApplySelection();
  void ConnectSignals();
  void ConnectBufferSignals();
  void SwitchToBuffer(Glib::RefPtr<Gtk::TextBuffer> buffer, bool scroll_to_cursor);
  static GtkSourceBuffer* NewSourceBuffer();
  static void OfferInsert(GtkTextBuffer* buffer, GtkTextIter* at, gchar* text, gint length, gpointer);
  static void KeepHiddenBreaks(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end, gpointer);
  void KeepShownForUndo();
  void StartFormattingAfterDraw();
  void ColourAfterDraw();
  enum class HistoryStep { Undo, Redo };
  bool StepThroughHistory(HistoryStep step);

  // Whole documents an Open replaced, kept for undo, the latest last; never more than this many.
  static constexpr std::size_t kMaxKeptDocuments = 16;
  static constexpr std::size_t kMaxKeptChars = 64u << 20;
  // A document this long has its memory given back to the system once it is freed.
  static constexpr int kBigDocumentChars = 1 << 20;

  EditorSettings settings_;
  Gtk::Overlay overlay_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};  // the strips over the scrolled view
  Gtk::Box strips_{Gtk::ORIENTATION_VERTICAL};
  Gtk::ScrolledWindow scroller_;
  Gtk::TextView* view_ = nullptr;  // owned by scroller_
  Glib::RefPtr<Gtk::TextBuffer> buffer_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  LineMark line_mark_;
  std::vector<Glib::RefPtr<Gtk::TextBuffer>> earlier_;  // replaced documents, for undo
  std::vector<Glib::RefPtr<Gtk::TextBuffer>> later_;    // undone replacements, for redo
  std::vector<std::unique_ptr<LateFormatting>> late_formatting_;  // of shown or kept buffers
  sigc::connection formatting_draw_;
  sigc::connection colours_draw_;  // colours a document that came in, once it is drawn
  bool stepping_ = false;  // an undo or redo is changing the text, not the user
  int font_points_ = 9;
  bool syntax_colours_ = false;
  InsertFilter insert_filter_;
  sigc::signal<void()> content_changed_;
  sigc::signal<void()> selection_changed_;
  std::vector<sigc::connection> connections_;         // the view's
  std::vector<sigc::connection> buffer_connections_;  // the shown buffer's
  gulong view_handlers_[2] = {0, 0};                  // the view's undo and redo
  std::shared_ptr<OpenJob> pending_open_;             // last: ends first, before the view
};

}  // namespace ostrivel
