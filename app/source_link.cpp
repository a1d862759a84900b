#include "app/source_link.h"

#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/textview.h>


#include "codepage/codepage.h"
#include "editor/editor_pane.h"
#include "preview/browser_pane.h"
#include "toolkit/background_priority.h"

namespace ostrivel {

SourceLink::SourceLink(EditorPane& editor, BrowserPane& browser)
    : editor_(editor), browser_(browser) {
  connections_.push_back(browser_.signal_element_picked().connect(sigc::mem_fun(*this, &SourceLink::OnPicked)));
  connections_.push_back(editor_.signal_selection_changed().connect([this] { OutlineAtCursor(true); }));
  connections_.push_back(editor_.signal_content_changed().connect(sigc::mem_fun(*this, &SourceLink::OnTextChanged)));
  connections_.push_back(editor_.view().signal_focus_in_event().connect([this](GdkEventFocus*) {
    OutlineAtCursor(false);
    return false;
  }));
  connections_.push_back(editor_.view().signal_focus_out_event().connect([this](GdkEventFocus*) {
    outlined_.clear();
    browser_.ClearOutline();
    return false;
  }));
}

SourceLink::~SourceLink() {
  release_spare_.disconnect();
  for (auto& connection : connections_) connection.disconnect();
}

void SourceLink::TextTested(std::shared_ptr<const std::string> tested, codepage::TextEncoding charset) {
  if (!tested) return;
  // Read on the builder's thread: the bytes are shared with the rest of the program.
  BuildMap(std::move(tested), charset);
}

void SourceLink::BuildMap(std::shared_ptr<const std::string> tested, codepage::TextEncoding charset) {
  const std::uint64_t generation = ++generation_;
  map_.reset();
  outlined_.clear();
  text_as_shown_ = true;
  // The bytes go back into the editor's own characters on the builder's thread, so that the
  // map's places are the editor's; the GUI thread only hands them over. A newer test stops
  // this one's map.
  builder_.Run([this, generation, tested = std::move(tested), charset](std::stop_token stop) {
    std::shared_ptr<const PageMap> built;
    try {
      // A UTF-8 page's byte order mark is no character of the editor's text.
      const codepage::DocumentEncoding encoding{.encoding = charset, .byte_order_mark = true};
      auto map = PageMap::Build(codepage::DocumentBytesToEditorText(*tested, encoding), stop);
      if (!map) return;  // a newer test wants its own map
      built = std::make_shared<const PageMap>(std::move(*map));
    } catch (...) {  // no memory for the map: the link stays off for this text
      built = std::make_shared<const PageMap>();
    }
    maps_.Post([this, generation, built = std::move(built)] { TakeMap(generation, built); });
  });
}

void SourceLink::TakeMap(std::uint64_t generation, std::shared_ptr<const PageMap> map) {
  if (generation != generation_) return;  // a later test is on its way
  map_ = std::move(map);
  if (editor_.view().has_focus()) OutlineAtCursor(false);
  // The parser's memory kept for the next test goes back once tests pause.
  release_spare_.disconnect();
  release_spare_ = Glib::signal_timeout().connect_seconds(
      [] {
        PageMap::ReleaseSpareMemory();
        return false;
      },
      kSpareMemorySeconds);
}

void SourceLink::TogglePicking() {
  if (browser_.Picking()) browser_.StopPicking();
  else browser_.StartPicking();
}

bool SourceLink::Picking() const { return browser_.Picking(); }

void SourceLink::StopPicking() { browser_.StopPicking(); }

void SourceLink::OnPicked(const ElementPath& path) {
  if (!map_) return;
  const auto range = map_->StartTagOf(path);
  if (!range) return;
  editor_.SelectAndShow(static_cast<int>(range->begin), static_cast<int>(range->end));
}

void SourceLink::OutlineAtCursor(bool bring_into_sight) {
  if (!map_ || !text_as_shown_ || !editor_.view().has_focus()) return;
  const auto buffer = editor_.view().get_buffer();
  ElementPath path = map_->PathAt(static_cast<std::size_t>(buffer->get_insert()->get_iter().get_offset()));
  // The html element and the body (or head) are the whole page: outlining them says nothing.
  if (path.size() <= 2) path.clear();
  if (path == outlined_) return;
  outlined_ = path;
  if (path.empty()) browser_.ClearOutline();
  else browser_.OutlineElement(path, bring_into_sight);
}

void SourceLink::OnTextChanged() {
  if (!text_as_shown_) return;
  text_as_shown_ = false;
  outlined_.clear();
  browser_.ClearOutline();
}

}  // namespace ostrivel
