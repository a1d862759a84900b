// Opening a document into the editor.
#pragma once

#include <optional>
#include <string>

#include "editor/common_dialog.h"
#include "editor/text_converters.h"

namespace ostrivel {

class EditorPane;

// The open dialog's request for the converters found.
FileDialogRequest OpenDialogRequest(const std::vector<TextConverter>& converters);

// Asks for a document and replaces the editor's whole content with it (RTF, plain text or
// through a converter). Gives the chosen path, or nullopt when the user cancelled or nothing
// could be loaded; the editor is unchanged then.
std::optional<std::string> OpenDocument(EditorPane& editor, Gtk::Window* parent, const FileDialogRunner& runner,
                                        const ConverterSearchPlaces& places);

// Replaces the editor's whole content with the document at `path`, as Open does once a file
// is chosen: through the converter at `converter_index` of those found in `places`, or, with
// -1, by the file's extension (RTF, a converter's extension, else plain text). Gives the path,
// or nullopt when nothing could be loaded; the editor is unchanged then.
std::optional<std::string> OpenDocumentAt(EditorPane& editor, Gtk::Window* parent, const std::string& path,
                                          int converter_index, const ConverterSearchPlaces& places);

}  // namespace ostrivel
