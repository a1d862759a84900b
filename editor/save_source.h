// Saving the editor's text to a file the user picks.
#pragma once

#include <functional>
#include <string>

#include "editor/common_dialog.h"
#include "fileio/file_services.h"

namespace ostrivel {

class EditorPane;

// Tells the user that the file the user chose (`path`, file-system bytes) was not saved.
using SaveErrorReporter =
    std::function<void(Gtk::Window* parent, const std::string& path, const SaveResult& result)>;

// Shows the save dialog and writes the editor's exact bytes to the chosen file. The file is
// replaced whole or not at all, keeping its links and attributes (ReplaceFileContents); when
// it cannot be written the failure goes to `report_error`. Cancel writes nothing (the result
// is not ok and has no reason).
SaveResult SaveSource(EditorPane& editor, CommonDialog& dialog, Gtk::Window* parent, const FileDialogRunner& runner,
                      const SaveErrorReporter& report_error);

}  // namespace ostrivel
