// The one way errors reach the user: an error box in Chinese over the main window, and the
// guard every entry from the toolkit into the program's handlers goes through, so that no
// exception ever crosses the toolkit's C code.
#pragma once

#include <glibmm/ustring.h>

#include <string>
#include <utility>

#include "fileio/file_services.h"

namespace Gtk {
class Window;
}

namespace ostrivel {

// What an error box says (UTF-8): its title, a headline, and the details below it.
struct ErrorMessage {
  Glib::ustring title;
  Glib::ustring headline;
  Glib::ustring details;
};

// Shows a modal error box over `parent` (over no window when it is null) until the user
// closes it. Never throws: a box that cannot be shown is written to the log instead.
void ShowErrorBox(Gtk::Window* parent, const ErrorMessage& message) noexcept;

// The window the boxes of guarded handlers are shown over: the main window registers itself
// while it lives. Null (the default) shows them over no window.
void SetErrorBoxParent(Gtk::Window* window) noexcept;
Gtk::Window* ErrorBoxParent() noexcept;

// How the exception being handled is told to the user (call it only inside a catch block).
ErrorMessage MessageForCurrentException();

// Reports the exception being handled in an error box. Running out of memory is fatal, as
// everywhere in the program: it ends through FatalError.
void ReportCurrentException() noexcept;

// Runs a handler so that no exception leaves it: one that is thrown is reported instead.
template <typename Handler>
void RunGuarded(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (...) {
    ReportCurrentException();
  }
}

// The same for a handler that gives a result to the toolkit: `fallback` when it threw.
template <typename Result, typename Handler>
Result RunGuarded(Result fallback, Handler&& handler) noexcept {
  try {
    return std::forward<Handler>(handler)();
  } catch (...) {
    ReportCurrentException();
    return fallback;
  }
}

// Exceptions that the toolkit's C++ binding catches in its own callbacks (signals of the
// panes' widgets, virtual handlers) are reported the same way. Installed once per process.
void InstallToolkitExceptionReport();

// A file name as the user should read it (UTF-8), whatever encoding the file system uses.
Glib::ustring DisplayFileName(const std::string& path);

// The box for a failed save: the file the user chose (never a temporary one), the reason,
// and whether the old file is unchanged.
ErrorMessage SaveFailureMessage(const std::string& path, const SaveResult& result);
void ReportSaveFailure(Gtk::Window* parent, const std::string& path, const SaveResult& result);

// The box for a document that could not be opened: the document, why, and that the editor
// kept its text.
ErrorMessage OpenFailureMessage(const std::string& path, const std::string& reason);
void ReportOpenFailure(Gtk::Window* parent, const std::string& path, const std::string& reason);

}  // namespace ostrivel
