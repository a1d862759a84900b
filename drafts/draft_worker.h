// Keeps one window's draft in step with its text on a thread of its own, so that neither the
// conversion to bytes nor the write ever holds up the window. The latest text wins: a text
// handed over while an older one still waits replaces it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "drafts/draft_folder.h"

namespace ostrivel {

class DraftWorker {
 public:
  // `failed` runs on the worker thread, once, with the errno that turned drafts off for the
  // rest of the run (an unwritable or full folder).
  DraftWorker(DraftFolder folder, std::function<void(int error)> failed);
  // Finishes what was handed over, then lets the lock go: the lock file is removed, a draft
  // that holds unsaved text stays for the next start.
  ~DraftWorker();
  DraftWorker(const DraftWorker&) = delete;
  DraftWorker& operator=(const DraftWorker&) = delete;

  // The editor's text now (UTF-8, as the editor reads it) and the encoding it is written in,
  // which has nothing unsaved: the document just opened or saved, or the start-up page. The
  // draft is removed.
  void SetSaved(std::string editor_text, const codepage::DocumentEncoding& encoding = {});
  void SetSaved(std::vector<std::string> editor_text_pieces, const codepage::DocumentEncoding& encoding = {});
  // The editor's text now: written as the draft unless it equals the saved text.
  void Keep(std::string editor_text, const codepage::DocumentEncoding& encoding = {});
  // The same text in pieces, joined on the worker thread.
  void Keep(std::vector<std::string> editor_text_pieces, const codepage::DocumentEncoding& encoding = {});
  // From now on this window's draft is the one `lock` holds (a draft taken over from an
  // earlier run); the draft kept so far is removed.
  void Adopt(std::string id, DraftLock lock);
  // The name of the document the texts handed over from now on belong to (a file name, UTF-8;
  // empty: 未命名), written into their drafts.
  void SetDocument(std::string document);
  // The editor's text now, about to be replaced by another document: kept as a draft of its
  // own unless it equals the saved text, and left in the folder for a later start to offer;
  // the window's texts from now on go into a new draft.
  void SetAside(std::vector<std::string> editor_text_pieces, const codepage::DocumentEncoding& encoding = {});

  // Blocks until everything handed over is done (tests, the exit).
  void WaitIdle();
  const std::string& folder_path() const { return folder_.path(); }
  // The draft this window writes (changes on Adopt; read after WaitIdle).
  std::string CurrentId() const;

 private:
  struct Saved { std::vector<std::string> pieces; codepage::DocumentEncoding encoding; };
  struct Current { std::vector<std::string> pieces; codepage::DocumentEncoding encoding; };
  struct Adoption { std::string id; DraftLock lock; };
  struct Naming { std::string document; };
  struct Aside { std::vector<std::string> pieces; codepage::DocumentEncoding encoding; };
  using Job = std::variant<Saved, Current, Adoption, Naming, Aside>;

  void Push(Job job);
  void Run();
  void Do(Saved& job);
  void Do(Current& job);
  void Do(Adoption& job);
  void Do(Naming& job) { document_ = std::move(job.document); }
  void Do(Aside& job);
  const std::string& BytesOf(std::vector<std::string>& pieces, const codepage::DocumentEncoding& encoding);
  void KeepBytes(const std::string& bytes, const codepage::DocumentEncoding& encoding);
  void RemoveDraft();
  void TurnOff(int error);

  DraftFolder folder_;
  std::function<void(int)> failed_;
  // Worker thread only, apart from id_ (under mutex_).
  std::string id_;
  DraftLock lock_;
  bool written_ = false;  // a draft of id_ is in the folder
  bool off_ = false;
  std::uint64_t saved_length_ = 0, saved_digest_ = 0;
  codepage::DocumentEncoding saved_encoding_;
  std::string bytes_;  // the latest text's bytes; its memory serves the next
  std::string document_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace ostrivel
