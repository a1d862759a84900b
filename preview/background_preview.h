// Tests the program starts by itself while the user types: the page's bytes are made and
// written on a thread of their own, so that typing never waits for a large text; the page is
// shown from the GUI thread, through the same navigation as a test the user asked for.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "codepage/text_encoding.h"
#include "toolkit/gui_queue.h"

namespace ostrivel {

// A page file a test wrote: where, in which encoding, and the bytes written (shared).
struct TestedPage {
  std::string path;
  codepage::TextEncoding charset = codepage::TextEncoding::kGbk;
  std::shared_ptr<const std::string> bytes;
};

class BackgroundPreview {
 public:
  // Both run on the GUI thread: `navigate` with the page written (its file's plain path),
  // `show_notice` with the reason (UTF-8) when the file could not be written whole.
  BackgroundPreview(std::function<void(const TestedPage& page)> navigate,
                    std::function<void(const std::string& utf8_message)> show_notice);
  // Waits for a test being written; nothing is delivered any more.
  ~BackgroundPreview();
  BackgroundPreview(const BackgroundPreview&) = delete;
  BackgroundPreview& operator=(const BackgroundPreview&) = delete;

  // Starts a test of the bytes `make_bytes` gives (run on the worker; in `charset`). A test not
  // yet begun is replaced by the new one; bytes equal to those tested last are not tested
  // again. GUI thread.
  void Start(std::function<std::string()> make_bytes, codepage::TextEncoding charset = codepage::TextEncoding::kGbk);

  // The user asked for a test: a test of the program's still under way is dropped, and one
  // started before the user's test is handed back (TestedByUser) waits for it, so that the
  // page never goes back to an older text. GUI thread.
  void UserTestAsked();
  // The user's test asked for earliest was written with these bytes: the same bytes are not
  // tested again by themselves. GUI thread.
  void TestedByUser(std::shared_ptr<const std::string> bytes);

  // Of the files this preview wrote, only the one shown last is kept: the others are removed
  // as soon as a newer one is shown. Its path, empty before the first.
  const std::string& ShownFile() const { return shown_file_; }

 private:
  struct Shared;
  void Work();
  void DeliverNext();
  void Show(const TestedPage& page, bool written, int error);

  std::function<void(const TestedPage&)> navigate_;
  std::function<void(const std::string&)> show_notice_;
  std::shared_ptr<Shared> shared_;
  std::string shown_file_;
  GuiQueue gui_;        // written tests, back to the window
  std::thread worker_;  // last: started once everything it uses exists
};

}  // namespace ostrivel
