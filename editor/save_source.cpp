#include "editor/save_source.h"

#include "editor/editor_pane.h"
#include "fileio/file_services.h"

namespace ostrivel {

SaveResult SaveSource(EditorPane& editor, CommonDialog& dialog, Gtk::Window* parent, const FileDialogRunner& runner,
                      const SaveErrorReporter& report_error) {
  if (!dialog.Show(parent, runner)) return {};
  const std::string bytes = editor.Content();
  const std::string name = dialog.file_name;
  SaveResult result = ReplaceFileContents(name, bytes);
  // A failed save is always told: the user must not quit believing the work was saved.
  if (!result.ok) report_error(parent, name, result);
  return result;
}

}  // namespace ostrivel
