// The link between the editor's text and the page shown: Ctrl+Shift+C picks an element of the
// page and selects its start tag in the editor; while the editor has the keyboard and holds the
// text shown, the element whose source holds the cursor is outlined in the page. The map of
// the tested text is built off the GUI thread at every test; after an edit the link waits for
// the next one.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "codepage/text_encoding.h"
#include "pagemap/page_map.h"
#include "toolkit/gui_queue.h"
#include "toolkit/latest_worker.h"

namespace ostrivel {

class BrowserPane;
class EditorPane;

class SourceLink {
 public:
  SourceLink(EditorPane& editor, BrowserPane& browser);
  ~SourceLink();
  SourceLink(const SourceLink&) = delete;
  SourceLink& operator=(const SourceLink&) = delete;

  // The editor's text was tested: `tested` is the page's bytes as written, in `charset`.
  void TextTested(std::shared_ptr<const std::string> tested, codepage::TextEncoding charset);
  // Ctrl+Shift+C: starts picking, or ends it.
  void TogglePicking();
  bool Picking() const;
  void StopPicking();

  // Whether the map of the text shown is ready (for tests).
  bool MapReady() const { return map_ != nullptr; }

 private:
  void TakeMap(std::uint64_t generation, std::shared_ptr<const PageMap> map);
  // Builds the map of the tested bytes on the builder's thread.
  void BuildMap(std::shared_ptr<const std::string> tested, codepage::TextEncoding charset);
  void OnPicked(const ElementPath& path);
  // Outlines the element at the editor's cursor. Only the user's own cursor moves bring it
  // into sight; a new test's map and the keyboard coming back leave the page where it is.
  void OutlineAtCursor(bool bring_into_sight);
  void OnTextChanged();

  EditorPane& editor_;
  BrowserPane& browser_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<const PageMap> map_;  // of the text shown, once built
  bool text_as_shown_ = false;          // no edit since the test
  ElementPath outlined_;
  std::vector<sigc::connection> connections_;
  sigc::connection release_spare_;  // gives the parser's kept memory back when tests pause
  static constexpr unsigned kSpareMemorySeconds = 20;
  GuiQueue maps_;          // the maps built, on their way back to the window
  LatestWorker builder_;   // last: it ends (and joins) before what its jobs use
};

}  // namespace ostrivel
