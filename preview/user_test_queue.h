// The tests the user asks for (F7), each written to a file of its own and handed back in the
// order asked. A short text is made and written at once, as the key is pressed; a long one is
// turned into bytes and written on a thread of its own, so that the window never waits for
// megabytes to be converted and written.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "fileio/file_services.h"
#include "toolkit/gui_queue.h"

namespace ostrivel {

class UserTestQueue {
 public:
  struct Written {
    std::shared_ptr<const std::string> bytes;  // the page's bytes
    NewTempFile file;                          // where they were written, or why not
  };

  // `written` runs on the GUI thread, once for every test, in the order the tests were asked.
  explicit UserTestQueue(std::function<void(Written)> written);
  // The test being made is finished first; tests still waiting are dropped, and a written
  // test not yet handed back stays on disk as every test's file does.
  ~UserTestQueue();
  UserTestQueue(const UserTestQueue&) = delete;
  UserTestQueue& operator=(const UserTestQueue&) = delete;

  // A test is asked for in two steps, so that a text read in steps keeps its place in the order:
  // Ask() when the user asks, Fill() when the text has been read. GUI thread.
  using Ticket = long;
  Ticket Ask();
  // Tests the bytes `make_bytes` gives (code page 936 bytes of the text read). With `at_once`,
  // and no earlier test still on its way, they are made, written and handed back before this
  // returns; otherwise on the worker, after the tests asked before it.
  void Fill(Ticket ticket, std::function<std::string()> make_bytes, bool at_once);

  // Tests asked for and not handed back yet. GUI thread.
  int Pending() const { return pending_; }

 private:
  void Work();
  static Written Make(std::function<std::string()> make_bytes);
  void HandBack(Written written);

  void SendFilled();

  std::function<void(Written)> written_;
  // GUI thread: the tests asked for whose text is not handed to the worker yet, the first of
  // them being ticket first_unsent_.
  struct Asked {
    std::function<std::string()> make_bytes;
    bool at_once = false;
  };
  std::deque<Asked> unsent_;
  Ticket first_unsent_ = 0;
  int pending_ = 0;
  GuiQueue gui_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<std::string()>> waiting_;
  bool stopping_ = false;
  std::thread worker_;  // last: started once everything it uses exists
};

}  // namespace ostrivel
