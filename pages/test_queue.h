// Every test of the editor's text goes through this one queue, in one of three ways: F7 on a
// short text (made and written as the key is pressed), F7 on a long one (turned into bytes and
// written on the queue's thread while the rest is still being read), and the automatic test
// the program starts while the user types (only the newest counts). Each is handed back on the
// GUI thread with the page file written and the bytes written in it (shared, never copied), for
// the page, the map of the page and whatever else needs the text as tested.
//
// Order: the user's tests come back in the order asked, and an automatic test never overtakes
// one of theirs: one asked for while the user's tests are on their way waits for them, one
// written before a user's test was asked for is dropped (the page would go back to an older
// text), and bytes equal to those tested last are not tested again by themselves. Of the files
// automatic tests write, only the one shown last stays on disk.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "codepage/text_encoding.h"
#include "editor/content_bytes.h"
#include "toolkit/gui_queue.h"

namespace ostrivel {

// A page file a test wrote: where, in which encoding, and the bytes written in it.
struct TestedPage {
  std::string path;
  codepage::TextEncoding charset = codepage::TextEncoding::kGbk;
  std::shared_ptr<const std::string> bytes;
};

class TestQueue {
 public:
  enum class Kind { kUser, kAutomatic };
  struct Written {
    Kind kind = Kind::kUser;
    TestedPage page;      // its bytes, even where the file could not be written
    bool written = false;
    int error = 0;        // why not (ENOMEM: no memory for the bytes; ECANCELED: given up)
  };

  // `done` runs on the GUI thread: once for every test the user asked for, in the order asked,
  // and for each automatic test that is still the newest.
  explicit TestQueue(std::function<void(Written)> done);
  // The test being made is finished first (one still being read is given up); tests still
  // waiting are dropped. The user's files stay on disk as every test's file does; automatic
  // tests' files not handed back are removed.
  ~TestQueue();
  TestQueue(const TestQueue&) = delete;
  TestQueue& operator=(const TestQueue&) = delete;

  // F7 on a text read at once: `make_bytes` gives its content in `charset` (on any thread).
  // With no test of the user's on its way, it is made, written and handed back before this
  // returns; otherwise on the queue's thread after the ones before it. GUI thread.
  void TestNow(std::function<std::string()> make_bytes, codepage::TextEncoding charset);

  // F7 on a long text, handed over as it is read. Given up (dropped unended, the reading having
  // stopped), its file is removed and it is handed back as not written (ECANCELED). GUI thread.
  class Pieces;
  std::shared_ptr<Pieces> TestAsRead(ContentBytes content, std::size_t size_hint);

  // An automatic test of the bytes `make_bytes` gives. A newer one replaces it while it waits.
  // kEvenUnchanged tests bytes equal to those tested last as well (what the page includes
  // changed). GUI thread.
  enum class Repeat { kOnlyChanged, kEvenUnchanged };
  void TestQuietly(std::function<std::string()> make_bytes, codepage::TextEncoding charset,
                   Repeat repeat = Repeat::kOnlyChanged);

  // The user's tests asked for and not handed back yet. GUI thread.
  int PendingUserTests() const;
  // The file of the automatic test handed back last; empty before the first. GUI thread.
  const std::string& QuietFile() const { return quiet_file_; }

 private:
  class Flow;
  // Made on the queue's thread; nothing when an automatic test has nothing to show.
  using Make = std::function<std::optional<Written>()>;
  struct Job {
    Kind kind = Kind::kUser;
    Make make;
    long generation = 0;  // the user's tests asked for by then
  };

  void UserTestAsked();
  void Work();
  void HandBackUserTest(Written written);
  void HandBackQuietTest(Written written, long generation);
  Written MakeUserTest(std::function<std::string()>& make_bytes, codepage::TextEncoding charset);
  Written MakeAsRead(Flow& flow, ContentBytes content, std::size_t size_hint);
  std::optional<Written> MakeQuietTest(std::function<std::string()>& make_bytes, codepage::TextEncoding charset,
                                       long generation, Repeat repeat);
  void KeepTested(std::shared_ptr<const std::string> bytes);

  std::function<void(Written)> done_;
  std::string quiet_file_;      // GUI thread
  GuiQueue gui_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> user_jobs_;
  std::optional<Job> quiet_job_;
  int user_pending_ = 0;        // asked for and not handed back
  long generation_ = 0;         // moved on by every test the user asks for
  std::shared_ptr<const std::string> last_tested_;  // under mutex_
  std::shared_ptr<Flow> reading_;                   // the text being taken in as it is read
  bool stopping_ = false;
  std::deque<std::string> undelivered_quiet_files_;  // under mutex_: removed at the end
  std::thread worker_;  // last: started once everything it uses exists
};

// The GUI thread's end of a text handed over as it is read.
class TestQueue::Pieces {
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
