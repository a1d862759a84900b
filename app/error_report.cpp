/*
 * Turns exceptions and failed opens and saves into Chinese UTF-8 messages and shows them in a
 * modal error box. ReportCurrentException rethrows the exception being handled: running out of
 * memory ends the program through FatalError, and anything else becomes a message through
 * MessageForCurrentException, shown over the window last given to SetErrorBoxParent.
 * InstallToolkitExceptionReport sends exceptions that glibmm catches in its own callbacks down the
 * same path. Text from outside goes through ValidUtf8 or DisplayFileName before it reaches a box.
 */
#include "app/error_report.h"

#include <glib.h>
#include <glibmm/error.h>
#include <glibmm/exceptionhandler.h>
#include <gtkmm/messagedialog.h>

#include <exception>
#include <memory>
#include <new>

#include "app/shell.h"
#include "toolkit/glib_ptr.h"

namespace ostrivel {
namespace {

// Not owned. The main window sets it and clears it again in its destructor.
Gtk::Window* g_error_box_parent = nullptr;

// Texts from exceptions may hold any bytes (a file name in the file system's encoding);
// the box only takes UTF-8.
Glib::ustring ValidUtf8(const std::string& text) {
  // g_utf8_make_valid replaces each invalid sequence with U+FFFD. The explicit length lets the
  // whole string, up to its size, be checked.
  GCharPtr valid(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())));
  return valid.get();
}

ErrorMessage UnexpectedError(const std::string& what) {
  ErrorMessage message;
  message.title = "错误";
  message.headline = "发生了意外的错误，操作没有完成。";
  // An empty what() gets a fixed sentence instead of a bare "错误信息：" line.
  message.details = what.empty() ? Glib::ustring("没有更多的信息。") : "错误信息：" + ValidUtf8(what);
  return message;
}

}  // namespace

void ShowErrorBox(Gtk::Window* parent, const ErrorMessage& message) noexcept {
  // Building or running the dialog may throw; in that case the message goes to the log, which
  // keeps the function noexcept.
  try {
    std::unique_ptr<Gtk::MessageDialog> box =
        parent ? std::make_unique<Gtk::MessageDialog>(*parent, message.headline, false, Gtk::MESSAGE_ERROR,
                                                      Gtk::BUTTONS_OK, true)
               : std::make_unique<Gtk::MessageDialog>(message.headline, false, Gtk::MESSAGE_ERROR,
                                                      Gtk::BUTTONS_OK, true);
    box->set_title(message.title);
    if (!message.details.empty()) box->set_secondary_text(message.details);
    // Blocks in a nested main loop until the user presses OK or closes the box.
    box->run();
  } catch (...) {
    g_critical("%s %s", message.headline.c_str(), message.details.c_str());
  }
}

void SetErrorBoxParent(Gtk::Window* window) noexcept { g_error_box_parent = window; }
Gtk::Window* ErrorBoxParent() noexcept { return g_error_box_parent; }

ErrorMessage MessageForCurrentException() {
  try {
    // Rethrows the active exception so the catch clauses below can sort it. Called with no
    // exception active, this calls std::terminate.
    throw;
  } catch (const Glib::Error& error) {
    return UnexpectedError(error.what());
  } catch (const Glib::Exception& error) {
    return UnexpectedError(error.what());
  } catch (const std::exception& error) {
    return UnexpectedError(error.what());
  } catch (...) {
    return UnexpectedError("未知的错误");
  }
}

void ReportCurrentException() noexcept {
  try {
    // The inner try catches only bad_alloc. Every other exception reaches the outer catch, where
    // it is still the current exception for MessageForCurrentException.
    try {
      throw;
    } catch (const std::bad_alloc&) {
      FatalError("\xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3");  // "内存不足" in code page 936
    }
  } catch (...) {
    ErrorMessage message;
    try {
      message = MessageForCurrentException();
    } catch (...) {
      // Building the message can itself throw. A fixed message with empty details then still shows
      // a box with the headline alone.
      message = {"错误", "发生了意外的错误，操作没有完成。", ""};
    }
    ShowErrorBox(ErrorBoxParent(), message);
  }
}

void InstallToolkitExceptionReport() {
  // A function-local static is initialized once, so repeated calls add the handler only on the
  // first.
  static const bool installed = [] {
    Glib::add_exception_handler([] { ReportCurrentException(); });
    return true;
  }();
  (void)installed;
}

Glib::ustring DisplayFileName(const std::string& path) {
  GCharPtr name(g_filename_display_name(path.c_str()));
  return name.get();
}

ErrorMessage SaveFailureMessage(const std::string& path, const SaveResult& result) {
  ErrorMessage message;
  message.title = "保存失败";
  message.headline = "无法保存文件“" + DisplayFileName(path) + "”。";
  message.details = ValidUtf8(result.reason) + "。\n";
  // Checked in order: an intact old file first, then a rescue copy, then neither.
  if (result.old_file_intact) {
    message.details += "原来的文件没有改变。";
  } else if (!result.rescue_path.empty()) {
    message.details += "原来的内容没能写回文件，已另存为“" + DisplayFileName(result.rescue_path) + "”。";
  } else {
    message.details += "原来的内容没能写回文件，也没能另存。";
  }
  return message;
}

void ReportSaveFailure(Gtk::Window* parent, const std::string& path, const SaveResult& result) {
  ShowErrorBox(parent, SaveFailureMessage(path, result));
}

ErrorMessage OpenFailureMessage(const std::string& path, const std::string& reason) {
  ErrorMessage message;
  message.title = "打开失败";
  message.headline = "无法打开文档“" + DisplayFileName(path) + "”。";
  message.details = ValidUtf8(reason) + "。\n编辑器中的文字没有改变。";
  return message;
}

void ReportOpenFailure(Gtk::Window* parent, const std::string& path, const std::string& reason) {
  ShowErrorBox(parent, OpenFailureMessage(path, reason));
}

}  // namespace ostrivel
