// Opening a document into the editor.
//
// The document is read, converted and decoded on a worker thread and filled into the editor
// a piece per main-loop step, so the window answers throughout; the editor shows the new
// text only once all of it is in. After about a second a small modal progress window offers
// to cancel; a cancelled or failed Open leaves the editor exactly as it was. One Open runs
// per editor at a time: another asked for meanwhile is refused.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "converters/load_progress.h"
#include "documents/document_pieces.h"
#include "documents/text_converters.h"
#include "editor/common_dialog.h"

namespace Gtk {
class Window;
}

namespace ostrivel {

class EditorPane;

// Called on the GUI thread once an Open has ended: the opened path when the editor now shows
// the document, nullopt when the user cancelled, nothing could be loaded or another Open was
// still running (the editor is unchanged then). Never called when the editor is destroyed
// while the Open runs.
using OpenCompletion = std::function<void(std::optional<std::string> path)>;

// Tells the user that the document at `path` could not be opened, and why (Chinese, UTF-8):
// a converter that crashed, hung or gave nonsense. Called on the GUI thread before the
// completion; a cancelled Open and a document that is simply empty are not reported.
using OpenFailureReporter =
    std::function<void(Gtk::Window* parent, const std::string& path, const std::string& reason)>;

// The open dialog's request for the converters found.
FileDialogRequest OpenDialogRequest(const std::vector<TextConverter>& converters);

// Asks for a document and opens it as OpenDocumentAt does. Returns once the dialog has
// closed; `done` follows when the load has ended (at once after a cancelled dialog).
void OpenDocument(EditorPane& editor, Gtk::Window* parent, const FileDialogRunner& runner,
                  const ConverterSearchPlaces& places, OpenCompletion done = {},
                  OpenFailureReporter report_failure = {});

// Opens the document at `path` into the editor, RTF, plain text or through a converter, with
// the formats and failure rules of the Open command; `converter_index` is the converter whose
// filter the user chose, or -1. Returns at once; `done` follows when the load has ended.
// `parent` (may be null) is the window the progress window belongs to.
void OpenDocumentAt(EditorPane& editor, Gtk::Window* parent, const std::string& path, int converter_index,
                    const ConverterSearchPlaces& places, OpenCompletion done = {},
                    OpenFailureReporter report_failure = {});

// Makes the pieces of a new text on a worker thread: hands them to the sink (which says false
// once the work is cancelled) and says whether it made them all.
using PieceMaker = std::function<bool(const PieceSink& sink, LoadProgress& progress)>;

// Replaces the editor's whole text with pieces `make` makes, filled in steps as an Open is,
// with the same progress window (titled `title`, naming `what`, counting `size` bytes of
// pieces) and cancel; the text replaced is the step Ctrl+Z goes back to. False (and nothing
// done) while an Open runs. `done` follows with whether the editor now shows the new text.
bool FillEditorInSteps(EditorPane& editor, Gtk::Window* parent, const std::string& title, const std::string& what,
                       std::uint64_t size, PieceMaker make, std::function<void(bool shown)> done);

// The loader threads still running: those of Opens that ended (cancelled, or their editor
// closed) while a read or a converter was under way go on until they notice. GUI thread.
std::size_t OpenLoadersRunning();

// At the program's end, once the windows are gone: gives the running loaders a few seconds to
// notice their cancel (a converter is stopped, not cut off), then lets the process end.
void EndOpenLoaders();

}  // namespace ostrivel
