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
  // The same for a test whose bytes are in the page file at `path` (read off the GUI thread).
  void FileTested(const std::string& path, codepage::TextEncoding charset);
  // Ctrl+Shift+C: starts picking, or ends it.
  void TogglePicking();
  bool Picking() const;
  void StopPicking();

  // Whether the map of the text shown is ready (for tests).
  bool MapReady() const { return map_ != nullptr; }

 // Shared with the threads that build maps.
  struct Channel;

 private:
  void TakeMap(std::uint64_t generation, std::shared_ptr<const PageMap> map);
  // Builds the map of the bytes `read_bytes` gives, on a thread of its own.
  void BuildMap(std::function<std::string()> read_bytes, codepage::TextEncoding charset);
  void OnPicked(const ElementPath& path);
  // Outlines the element at the editor's cursor. Only the user's own cursor moves bring it
  // into sight; a new test's map and the keyboard coming back leave the page where it is.
  void OutlineAtCursor(bool bring_into_sight);
  void OnTextChanged();

  EditorPane& editor_;
  BrowserPane& browser_;
  std::shared_ptr<Channel> channel_;
  std::stop_source building_;  // the map being built; stopped when a newer test comes
  std::uint64_t generation_ = 0;
  std::shared_ptr<const PageMap> map_;  // of the text shown, once built
  bool text_as_shown_ = false;          // no edit since the test
  ElementPath outlined_;
  std::vector<sigc::connection> connections_;
  sigc::connection release_spare_;  // gives the parser's kept memory back when tests pause
  static constexpr unsigned kSpareMemorySeconds = 20;
};

}  // namespace ostrivel
