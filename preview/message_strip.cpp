/*
 * Makes the rows of a list from three sources: the source faults, a row counting further faults,
 * and the entries of a ConsoleLog. Rebuild is the one place rows are made, and SetSourceFaults,
 * SetReferences and Update each call it. SetTestedLines only marks the shown revision stale, so
 * the next Update rebuilds. Each row keeps hidden columns (full text, line, column, fault index,
 * reference index, included place) that OnRowActivated and the copy actions read back to emit the
 * chosen place or fill the clipboard. Reset starts a test over and hides the strip.
 */
#include "preview/message_strip.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/menuitem.h>

#include <string>

namespace ostrivel {
namespace {

// How much of a message a row shows; the whole text is copied.
constexpr std::size_t kRowChars = 300;
// Height in pixels asked for the scrolled list, so that a few rows show even when the strip is
// packed tightly.
constexpr int kStripListHeight = 110;

// Where a message comes from, as its row says it. `past_end`: the tested text has no such line
// (the code was made by the page itself).
std::string Where(const PageMessage& message, bool past_end) {
  // The line belongs to the code that eval or new Function made, never to a line of the tested
  // text.
  if (message.from_made_code) return "eval 或 new Function 生成的代码，第 " + std::to_string(message.line) + " 行";
  // A message of the tested page with a line shows only the line, marked when it lies past the end
  // of the tested text.
  if (message.from_page && message.line > 0) {
    const std::string line = "第 " + std::to_string(message.line) + " 行";
    return past_end ? line + "（超出测试的文本）" : line;
  }
  if (message.source.empty()) return {};
  const std::size_t slash = message.source.find_last_of('/');
  std::string name = slash == std::string::npos ? message.source : message.source.substr(slash + 1);
  if (name.empty()) name = message.source;
  if (message.line > 0) name += ":" + std::to_string(message.line);
  return name;
}

std::string WhereInSource(const SourceFault& fault) {
  return "第 " + std::to_string(fault.line) + " 行，第 " + std::to_string(fault.column) + " 列";
}

constexpr std::string_view kFailedLoad = "Failed to load resource";

// An address without its fragment, as a load asks for it.
std::string WithoutFragment(std::string address) {
  // Everything from the first '#' on is dropped, so "a.css#x" becomes "a.css".
  const std::size_t hash = address.find('#');
  if (hash != std::string::npos) address.resize(hash);
  return address;
}

// `address` as the page at `base` resolves it; empty when it is no address.
std::string Resolved(const std::string& base, const std::string& address) {
  GError* error = nullptr;
  // The error is freed and only the result is checked, so an address that cannot be resolved reads
  // as empty.
  gchar* resolved = g_uri_resolve_relative(base.c_str(), address.c_str(), G_URI_FLAGS_NONE, &error);
  if (error) g_error_free(error);
  if (!resolved) return {};
  std::string result = WithoutFragment(resolved);
  g_free(resolved);
  return result;
}

}  // namespace

// The order of add() fixes the column indices: full_text becomes column 3, which
// set_tooltip_column relies on.
MessageStrip::Columns::Columns() {
  add(kind);
  add(text);
  add(where);
  add(full_text);
  add(line);
  add(column);
  add(fault);
  add(reference);
  add(included);
}

MessageStrip::MessageStrip() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  store_ = Gtk::ListStore::create(columns_);
  tree_.set_model(store_);
  tree_.append_column("类别", columns_.kind);
  tree_.append_column("消息", columns_.text);
  tree_.append_column("位置", columns_.where);
  // The text gives way to the place, whatever the strip's width: it is cut with "…" (the whole
  // text is in the row's tooltip) while the place stays readable at the right.
  tree_.get_column(1)->set_expand(true);
  // With fixed sizing and expand, the text column takes the width that is left instead of growing
  // to its longest text, so the place column is never pushed out of sight.
  tree_.get_column(1)->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
  tree_.get_column(1)->set_min_width(60);
  if (auto* text = dynamic_cast<Gtk::CellRendererText*>(tree_.get_column_cell_renderer(1)))
    text->property_ellipsize() = Pango::ELLIPSIZE_END;
  // Column 3 is full_text, by the order in Columns, so hovering a row shows its whole message.
  tree_.set_tooltip_column(3);
  tree_.set_headers_visible(false);
  tree_.set_activate_on_single_click(true);
  tree_.get_accessible()->set_name("网页消息");
  tree_.signal_row_activated().connect(sigc::mem_fun(*this, &MessageStrip::OnRowActivated));
  // Connected ahead of the default handlers (the false), so Ctrl+C and the right click are handled
  // here before the tree's own handling.
  tree_.signal_key_press_event().connect(sigc::mem_fun(*this, &MessageStrip::OnTreeKey), false);
  tree_.signal_button_press_event().connect(sigc::mem_fun(*this, &MessageStrip::OnTreeButton), false);

  auto* copy = Gtk::manage(new Gtk::MenuItem("复制消息"));
  copy->signal_activate().connect(sigc::mem_fun(*this, &MessageStrip::CopySelected));
  menu_.append(*copy);
  copy_place_ = Gtk::manage(new Gtk::MenuItem("复制文件位置"));
  copy_place_->set_tooltip_text("复制引入文件的路径和行号（路径:行）");
  copy_place_->signal_activate().connect(sigc::mem_fun(*this, &MessageStrip::CopyIncludedPlace));
  menu_.append(*copy_place_);
  menu_.show_all();
  menu_.attach_to_widget(tree_);

  count_.set_xalign(0);
  count_.set_use_markup(false);
  close_.set_label("×");
  close_.set_relief(Gtk::RELIEF_NONE);
  close_.set_tooltip_text("关闭消息栏");
  close_.signal_clicked().connect(sigc::mem_fun(*this, &MessageStrip::Close));
  header_.pack_start(count_, true, true, 4);
  header_.pack_end(close_, false, false, 0);

  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.set_size_request(-1, kStripListHeight);
  scroller_.add(tree_);
  pack_start(header_, false, false, 0);
  pack_start(scroller_, true, true, 0);
  show_all_children();
  // With no_show_all set, a show_all on a parent leaves the strip hidden; only Rebuild's show()
  // reveals it.
  set_no_show_all(true);
  hide();
}

void MessageStrip::Reset() {
  closed_ = false;
  store_->clear();
  faults_.clear();
  more_faults_ = 0;
  references_.clear();
  reference_by_address_.clear();
  log_ = nullptr;
  // Together with the null log, no Update can match, so the next one always rebuilds.
  shown_revision_ = UINT64_MAX;
  hide();
}

void MessageStrip::SetReferences(std::vector<ResourceReference> references, const std::string& page_uri) {
  references_ = std::move(references);
  reference_by_address_.clear();
  for (std::size_t i = 0; i < references_.size(); ++i) {
    const std::string resolved = Resolved(page_uri, references_[i].address);
    // The first reference to an address wins, since emplace keeps an existing key; addresses that
    // do not resolve are left out.
    if (!resolved.empty()) reference_by_address_.emplace(resolved, i);
  }
  Rebuild();
}

int MessageStrip::ReferenceOf(const PageMessage& message) const {
  // Only an engine message (not the page's own) that names a source and begins with "Failed to
  // load resource" is matched, its source stripped of the fragment as the keys are.
  if (message.from_page || message.source.empty() || !std::string_view(message.text).starts_with(kFailedLoad))
    return -1;
  const auto found = reference_by_address_.find(WithoutFragment(message.source));
  return found == reference_by_address_.end() ? -1 : static_cast<int>(found->second);
}

void MessageStrip::SetSourceFaults(std::vector<SourceFault> faults, std::size_t more) {
  faults_ = std::move(faults);
  more_faults_ = more;
  Rebuild();
}

void MessageStrip::SetTestedLines(std::optional<std::size_t> lines) {
  // An unchanged count returns early, so repeated calls cause no rebuild.
  if (lines == tested_lines_) return;
  tested_lines_ = lines;
  shown_revision_ = UINT64_MAX;  // the rows are made again
}

void MessageStrip::Update(const ConsoleLog& log) {
  // Skipped only for the same log object at the same revision; another log or a new revision
  // rebuilds.
  if (&log == log_ && log.Revision() == shown_revision_) return;
  log_ = &log;
  shown_revision_ = log.Revision();
  Rebuild();
}

void MessageStrip::Rebuild() {
  const std::size_t received = log_ ? log_->Received() : 0;
  // The strip hides with no messages and no faults, or after Close; Reopen only clears closed_, so
  // the strip shows again at the next rebuild.
  if ((received == 0 && faults_.empty()) || closed_) {
    hide();
    return;
  }
  std::string count;
  // The count includes the faults not listed: 5 listed and 12 more reads 17.
  if (!faults_.empty()) count = "源码错误 " + std::to_string(faults_.size() + more_faults_) + " 处";
  if (received > 0) {
    if (!count.empty()) count += "，";
    count += "网页消息 " + std::to_string(received) + " 条";
    if (log_->Dropped() > 0) count += "（只保留最新的，较早的 " + std::to_string(log_->Dropped()) + " 条已略去）";
  }
  count_.set_text(count);

  // The list is rebuilt whole: it is short (bounded) and this runs a few times a second at most.
  // The newest message stays in sight as messages come, unless faults of the source lead the
  // list: then its top, the first fault, does.
  const bool follow_end = faults_.empty() && [&] {
    auto adjustment = scroller_.get_vadjustment();
    // Being within one pixel of the bottom counts as being at the end, so a reader who scrolled up
    // keeps their place.
    return adjustment->get_value() + adjustment->get_page_size() >= adjustment->get_upper() - 1;
  }();
  // The model is detached while the rows are appended, so the view does not refresh once per row.
  tree_.unset_model();
  store_->clear();
  for (std::size_t i = 0; i < faults_.size(); ++i) {
    auto row = *store_->append();
    row[columns_.kind] = std::string("源码");
    row[columns_.text] = FirstLineCut(faults_[i].text, kRowChars);
    row[columns_.where] = WhereInSource(faults_[i]);
    row[columns_.full_text] = faults_[i].text;
    row[columns_.line] = 0;
    row[columns_.column] = 0;
    row[columns_.fault] = static_cast<int>(i);
    row[columns_.reference] = -1;
  }
  // This row has no fault, reference or line, so activating it does nothing.
  if (more_faults_ > 0) {
    auto row = *store_->append();
    row[columns_.kind] = std::string("源码");
    const std::string text = "另有 " + std::to_string(more_faults_) + " 处错误未列出";
    row[columns_.text] = text;
    row[columns_.full_text] = text;
    row[columns_.line] = 0;
    row[columns_.column] = 0;
    row[columns_.fault] = -1;
    row[columns_.reference] = -1;
  }
  // With no log shown yet, the loop runs over an empty deque.
  const std::deque<PageMessage> none;
  for (const PageMessage& message : log_ ? log_->Entries() : none) {
    auto row = *store_->append();
    row[columns_.kind] = std::string(MessageKindLabel(message.kind));
    std::string text = FirstLineCut(message.text, kRowChars);
    if (message.repeats > 1) text += "  ×" + std::to_string(message.repeats);
    row[columns_.text] = text;
    // Until the lines are counted (a moment after the test), no row leads anywhere.
    const bool of_page = message.from_page && message.line > 0 && tested_lines_;
    const bool in_text = of_page && static_cast<std::size_t>(message.line) <= *tested_lines_;
    row[columns_.where] = Where(message, of_page && !in_text);
    row[columns_.full_text] = message.text;
    row[columns_.line] = in_text ? message.line : 0;
    row[columns_.column] = in_text ? message.column : 0;
    row[columns_.fault] = -1;
    // A matched failed load has its place replaced by the address as written and its line, and
    // activating the row selects that address.
    const int reference = ReferenceOf(message);
    row[columns_.reference] = reference;
    if (reference >= 0) {
      // The address as the source wrote it, and where: a click selects it.
      const ResourceReference& asked = references_[static_cast<std::size_t>(reference)];
      row[columns_.where] = "“" + asked.address + "”，第 " + std::to_string(asked.line) + " 行";
    }
    // A message of a file the page included (a script beside it) says so, and where the file lies.
    std::optional<std::string> local;
    // Only for a message from outside the page that has a line and is no failed load, and only
    // when a lookup was given; the lookup decides whether the source is a file on disk.
    if (!message.from_page && !message.from_made_code && message.line > 0 && reference < 0 && local_file_of_)
      local = local_file_of_(message.source);
    row[columns_.included] = local ? *local + ":" + std::to_string(message.line) : std::string();
    if (local) row[columns_.where] = "引入的文件 " + Where(message, false);
  }
  tree_.set_model(store_);
  // The list scrolls to the last row only when it was at the end before the rebuild and no faults
  // lead it.
  if (follow_end && store_->children().size() > 0) {
    tree_.scroll_to_row(store_->get_path(--store_->children().end()));
  }
  show();
}

// Signals of the strip's widgets go through the toolkit binding, which reports an exception
// thrown here through the program's one error report.
void MessageStrip::OnRowActivated(const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) {
  // A reference is tried first, then a fault, then a line; a row with none of them does nothing.
  const auto iter = store_->get_iter(path);
  if (!iter) return;
  const int reference = (*iter)[columns_.reference];
  // The index is checked against the list, so a row kept from before the list changed cannot reach
  // past its end.
  if (reference >= 0 && static_cast<std::size_t>(reference) < references_.size()) {
    const ResourceReference& asked = references_[static_cast<std::size_t>(reference)];
    SourceFault place;
    place.begin = asked.begin;
    place.end = asked.end;
    place.line = asked.line;
    place.column = asked.column;
    fault_chosen_.emit(place);
    return;
  }
  const int fault = (*iter)[columns_.fault];
  if (fault >= 0 && static_cast<std::size_t>(fault) < faults_.size()) {
    const SourceFault chosen = faults_[static_cast<std::size_t>(fault)];  // the handler may replace the list
    fault_chosen_.emit(chosen);
    return;
  }
  const int line = (*iter)[columns_.line];
  // The column goes out as the row stores it: 0 when the engine gave none.
  if (line > 0) line_chosen_.emit(line, (*iter)[columns_.column]);
}

bool MessageStrip::OnTreeKey(GdkEventKey* event) {
  // Only Ctrl among the default modifiers counts, so Ctrl+Shift+C passes on; both c and C are
  // accepted because Caps Lock turns the keyval into C.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers == GDK_CONTROL_MASK && (event->keyval == GDK_KEY_c || event->keyval == GDK_KEY_C)) {
    CopySelected();
    return true;
  }
  return false;
}

bool MessageStrip::OnTreeButton(GdkEventButton* event) {
  // Only a single press of the right button opens the menu; double presses and other buttons go to
  // the tree.
  if (event->type != GDK_BUTTON_PRESS || event->button != 3) return false;
  Gtk::TreeModel::Path path;
  if (tree_.get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path))
    tree_.get_selection()->select(path);
  const auto selected = tree_.get_selection()->get_selected();
  // 复制文件位置 is enabled only when the selected row has an included place.
  copy_place_->set_sensitive(selected && !Glib::ustring((*selected)[columns_.included]).empty());
  menu_.popup_at_pointer(reinterpret_cast<GdkEvent*>(event));
  return true;
}

void MessageStrip::CopySelected() {
  const auto iter = tree_.get_selection()->get_selected();
  if (!iter) return;
  const Glib::ustring text = (*iter)[columns_.full_text];
  // The full text is copied, not the text cut to kRowChars shown in the row.
  Gtk::Clipboard::get()->set_text(text);
}

void MessageStrip::CopyIncludedPlace() {
  const auto iter = tree_.get_selection()->get_selected();
  if (!iter) return;
  const Glib::ustring place = (*iter)[columns_.included];
  if (!place.empty()) Gtk::Clipboard::get()->set_text(place);
}

void MessageStrip::Close() {
  closed_ = true;
  hide();
}

int MessageStrip::Rows() const { return static_cast<int>(store_->children().size()); }

Glib::ustring MessageStrip::RowText(int row) const {
  // The row is not checked: it must lie in [0, Rows()).
  const auto iter = store_->children()[static_cast<unsigned>(row)];
  const Glib::ustring kind = (*iter)[columns_.kind];
  const Glib::ustring text = (*iter)[columns_.text];
  const Glib::ustring where = (*iter)[columns_.where];
  return kind + "|" + text + "|" + where;
}

Glib::ustring MessageStrip::IncludedPlace(int row) const {
  const auto iter = store_->children()[static_cast<unsigned>(row)];
  return (*iter)[columns_.included];
}

void MessageStrip::ActivateRow(int row) {
  Gtk::TreeModel::Path path;
  // A path of one index, the row's position, which OnRowActivated reads as it would for a click.
  path.push_back(row);
  OnRowActivated(path, nullptr);
}

}  // namespace ostrivel
