#include "app/encoding_switch.h"

#include <gtkmm/menuitem.h>
#include <gtkmm/overlay.h>
#include <gtkmm/separatormenuitem.h>

#include <memory>
#include <string>

#include "app/error_report.h"
#include "documents/document_pieces.h"
#include "editor/editor_pane.h"
#include "editor/open_document.h"

namespace ostrivel {
namespace {

using codepage::DocumentEncoding;
using codepage::TextEncoding;

// How the bytes of the text read again are taken in `encoding`: a UTF-8 reading keeps a byte
// order mark at their start as one; the document's own line-end style goes along, so that a
// UTF-8 document read as GBK by mistake and back is written as it was.
DocumentEncoding ReadingAs(TextEncoding encoding, const DocumentEncoding& now, bool starts_with_mark) {
  DocumentEncoding reading = now;
  reading.encoding = encoding;
  reading.byte_order_mark = encoding == TextEncoding::kUtf8 && (starts_with_mark || now.byte_order_mark);
  return reading;
}

}  // namespace

std::string EncodingLabelText(const DocumentEncoding& encoding) {
  if (encoding.encoding == TextEncoding::kGbk) return {};
  return encoding.byte_order_mark ? "UTF-8 带 BOM" : "UTF-8";
}

EncodingSwitch::EncodingSwitch(EditorPane& editor, std::function<Gtk::Window*()> parent)
    : editor_(editor), parent_(std::move(parent)) {
  label_.set_name("encoding-label");
  label_.set_halign(Gtk::ALIGN_END);
  label_.set_valign(Gtk::ALIGN_END);
  label_.set_margin_end(18);  // clear of the scroll bar
  label_.set_margin_bottom(4);
  label_.set_opacity(0.7);
  label_.set_tooltip_text("文档的编码；右键菜单可以改变它");
  label_.set_no_show_all(true);
  editor_.overlay().add_overlay(label_);
  editor_.overlay().set_overlay_pass_through(label_, true);
  ShowEncoding();
  // Another document (an Open, an undo across one) or another encoding chosen.
  connections_.push_back(editor_.signal_content_changed().connect([this] { RunGuarded([this] { ShowEncoding(); }); }));
  connections_.push_back(editor_.view().signal_populate_popup().connect(
      [this](Gtk::Menu* menu) { RunGuarded([&] { AddMenuItems(menu); }); }));
}

EncodingSwitch::~EncodingSwitch() {
  for (auto& connection : connections_) connection.disconnect();
}

void EncodingSwitch::ShowEncoding() {
  const std::string text = EncodingLabelText(editor_.Encoding());
  if (label_.get_text() != text) label_.set_text(text);
  label_.set_visible(!text.empty());
}

bool EncodingSwitch::ReadAgainAs(TextEncoding encoding) {
  const DocumentEncoding now = editor_.Encoding();
  if (now.encoding == encoding || editor_.OpenPending()) return false;
  auto make_bytes = editor_.ContentMaker();  // the text as it stands now, read here
  const std::uint64_t size = static_cast<std::uint64_t>(editor_.buffer()->get_char_count());
  PieceMaker make = [make_bytes = std::move(make_bytes), encoding, now](const PieceSink& sink, LoadProgress&) {
    const std::string bytes = make_bytes();
    const DocumentEncoding reading = ReadingAs(encoding, now, bytes.starts_with(codepage::kUtf8ByteOrderMark));
    return CutPlainText(bytes, sink, kPieceBytes, reading);
  };
  const std::string title = encoding == TextEncoding::kUtf8 ? "正在以 UTF-8 重新解读…" : "正在以 GBK 重新解读…";
  return FillEditorInSteps(editor_, parent_ ? parent_() : nullptr, title, "文档", size, std::move(make), {});
}

void EncodingSwitch::WriteAs(TextEncoding encoding) {
  DocumentEncoding chosen = editor_.Encoding();
  if (chosen.encoding == encoding) return;
  chosen.encoding = encoding;
  // A byte order mark is a UTF-8 document's own; one that becomes GBK loses it.
  if (encoding == TextEncoding::kGbk) chosen.byte_order_mark = false;
  editor_.SetEncoding(chosen);
}

void EncodingSwitch::AddMenuItems(Gtk::Menu* menu) {
  if (!menu) return;
  const TextEncoding now = editor_.Encoding().encoding;
  const auto add = [menu](const char* text, bool sensitive, std::function<void()> act) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>(text);
    item->set_sensitive(sensitive);
    item->signal_activate().connect([act = std::move(act)] { RunGuarded(act); });
    item->show();
    menu->append(*item);
  };
  auto* separator = Gtk::make_managed<Gtk::SeparatorMenuItem>();
  separator->show();
  menu->append(*separator);
  const bool idle = !editor_.OpenPending();
  add("以 GBK 重新解读", idle && now != TextEncoding::kGbk, [this] { ReadAgainAs(TextEncoding::kGbk); });
  add("以 UTF-8 重新解读", idle && now != TextEncoding::kUtf8, [this] { ReadAgainAs(TextEncoding::kUtf8); });
  add("另存为 UTF-8", now != TextEncoding::kUtf8, [this] { WriteAs(TextEncoding::kUtf8); });
  add("另存为 GBK", now != TextEncoding::kGbk, [this] { WriteAs(TextEncoding::kGbk); });
}

}  // namespace ostrivel
