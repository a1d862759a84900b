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

// The engine titles a dialog of the page's own (alert, confirm, prompt, leaving the page), shown
// inside the view, with the page's address, which for a tested page is the program's internal
// one: this gives the dialog the view shows now `title` (UTF-8) in its place. False when the
// view shows no such dialog.
bool RetitlePageDialog(WebKitWebView* view, const std::string& title);
// What a page's dialog is titled: the page's title, or 网页消息 for a page without one.
std::string PageDialogTitle(WebKitWebView* view);

}  // namespace ostrivel
