// The tests the user asks for (F7), each written to a file of its own and handed back in the
// order asked. A short text is made and written at once, as the key is pressed; a long one is
// turned into bytes and written on a thread of its own, so that the window never waits for
// megabytes to be converted and written, and it is handed over a piece at a time as it is
// read, so that its bytes are made and written while the rest is still being read.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "editor/content_bytes.h"
#include "fileio/file_services.h"
#include "toolkit/gui_queue.h"

namespace ostrivel {

class UserTestQueue {
 public:
  struct Written {
    std::shared_ptr<const std::string> bytes;  // the page's bytes
    NewTempFile file;                          // where they were written, or why not
    codepage::TextEncoding charset = codepage::TextEncoding::kGbk;  // what the bytes are written in
  };

  // `written` runs on the GUI thread, once for every test, in the order the tests were asked.
  explicit UserTestQueue(std::function<void(Written)> written);
  // The test being made is finished first (one still being read is given up); tests still
  // waiting are dropped, and a written test not yet handed back stays on disk as every test's
  // file does.
  ~UserTestQueue();
  UserTestQueue(const UserTestQueue&) = delete;
  UserTestQueue& operator=(const UserTestQueue&) = delete;

  // A short text is asked for in two steps: Ask() when the user asks, Fill() with the text read.
  // GUI thread.
  using Ticket = long;
  Ticket Ask();
  // Tests the bytes `make_bytes` gives (the content of the text read, in `charset`). With
  // `at_once`, and no earlier test still on its way, they are made, written and handed back
  // before this returns; otherwise on the worker, after the tests asked before it.
  void Fill(Ticket ticket, std::function<std::string()> make_bytes, bool at_once,
            codepage::TextEncoding charset = codepage::TextEncoding::kGbk);

  // A long text, handed over as it is read. Given up (dropped unended, the reading having
  // stopped), its file is removed and it is handed back as not written (ECANCELED).
  class Pieces;
  // Asks for a test of the text to come; `size_hint` is the number of bytes it likely makes.
  std::shared_ptr<Pieces> AskInPieces(ContentBytes content, std::size_t size_hint);

  // Tests asked for and not handed back yet. GUI thread.
  int Pending() const { return pending_; }

 private:
  class Flow;
  using MakeTest = std::function<Written()>;

  void Work();
  static Written Make(std::function<std::string()> make_bytes, codepage::TextEncoding charset);
  static Written MakeAsRead(Flow& flow, ContentBytes content, std::size_t size_hint);
  void HandBack(Written written);
  void SendFilled();

  std::function<void(Written)> written_;
  // GUI thread: the tests asked for whose text is not handed to the worker yet, the first of
  // them being ticket first_unsent_.
  struct Asked {
    MakeTest make;
    bool at_once = false;
  };
  std::deque<Asked> unsent_;
  Ticket first_unsent_ = 0;
  int pending_ = 0;
  GuiQueue gui_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<MakeTest> waiting_;
  std::shared_ptr<Flow> reading_;  // the text the worker is taking in as it is read
  bool stopping_ = false;
  std::thread worker_;  // last: started once everything it uses exists
};

// The GUI thread's end of a text handed over as it is read.
class UserTestQueue::Pieces {
 public:
  explicit Pieces(std::shared_ptr<Flow> flow) : flow_(std::move(flow)) {}
  ~Pieces();  // unended: given up
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;

  void Add(std::string piece);
  void End();

 private:
  std::shared_ptr<Flow> flow_;
  bool ended_ = false;
};

}  // namespace ostrivel
