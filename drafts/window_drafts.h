// What a window needs for its drafts: the keeper of its own draft and the bar that offers
// earlier runs' drafts back. The keeper goes first, so that its last write happens while
// the editor still exists.
#pragma once

#include <memory>

#include "drafts/draft_bar.h"
#include "drafts/draft_keeper.h"

namespace ostrivel {

class WindowDrafts {
 public:
  WindowDrafts(EditorPane& editor, DraftFolder folder, DraftTiming timing = {});

  // The editor's text was just saved as, or opened from, the document `name` (UTF-8).
  void DocumentSaved(std::string name) {
    keeper_->SetDocument(std::move(name));
    keeper_->MarkSaved();
  }
  // Another document is about to be opened over the editor's text.
  void DocumentOpening() { keeper_->SetAside(); }

  DraftKeeper& keeper() { return *keeper_; }
  DraftBar& bar() { return *bar_; }

 private:
  std::unique_ptr<DraftBar> bar_;
  std::unique_ptr<DraftKeeper> keeper_;
};

}  // namespace ostrivel
