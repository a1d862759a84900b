/*
 * Builds a window's draft bar and keeper, routing drafts the bar hands back into the keeper and
 * the keeper's turn-off reason onto the bar.
 */
#include "drafts/window_drafts.h"

namespace ostrivel {

WindowDrafts::WindowDrafts(EditorPane& editor, DraftFolder folder, DraftTiming timing) {
  bar_ = std::make_unique<DraftBar>(editor, folder, [this](std::string id, DraftLock lock) {
    keeper_->Adopt(std::move(id), std::move(lock));
  });
  // Built after the bar, which has been given `folder` before it is moved here.
  keeper_ = std::make_unique<DraftKeeper>(
      editor, std::move(folder), [this](const std::string& reason) { bar_->ShowTurnedOff(reason); }, timing);
}

}  // namespace ostrivel
