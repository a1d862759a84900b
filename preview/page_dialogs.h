// The questions the program asks the user for a page: where to save a download, which files a
// file field gets, and printing. Each is modal to the window, like the program's other dialogs,
// and says whether the user went ahead; none lets an exception out.
#pragma once

#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <string>

namespace ostrivel {

// Asks where to save the download and sets its destination there. False when the user chose no
// place; the caller then cancels the download.
bool AskWhereToSaveDownload(Gtk::Window* parent, WebKitDownload* download, const std::string& suggested_name);

// Lets the user pick files for the page's file field and answers the request either way. False
// when the user cancelled.
bool ChooseFilesForPage(Gtk::Window* parent, WebKitFileChooserRequest* request);

// Shows the print dialog for the page and prints as chosen. False when the user cancelled.
bool RunPrintDialog(Gtk::Window* parent, WebKitPrintOperation* operation);

}  // namespace ostrivel
