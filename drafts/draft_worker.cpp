#include "drafts/draft_worker.h"

#include "codepage/text_encoding.h"
#include "drafts/draft_file.h"
#include "toolkit/background_priority.h"

namespace ostrivel {

DraftWorker::DraftWorker(DraftFolder folder, std::function<void(int error)> failed)
    : folder_(std::move(folder)), failed_(std::move(failed)), id_(NewDraftId()), thread_([this] { Run(); }) {}

DraftWorker::~DraftWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  lock_.Release(/*remove_file=*/true);
}

namespace {
std::vector<std::string> OnePiece(std::string text) {
  std::vector<std::string> pieces;
  pieces.push_back(std::move(text));
  return pieces;
}
}  // namespace

void DraftWorker::SetSaved(std::string editor_text, const codepage::DocumentEncoding& encoding) {
  SetSaved(OnePiece(std::move(editor_text)), encoding);
}
void DraftWorker::SetSaved(std::vector<std::string> editor_text_pieces, const codepage::DocumentEncoding& encoding) {
  Push(Saved{std::move(editor_text_pieces), encoding});
}
void DraftWorker::Keep(std::string editor_text, const codepage::DocumentEncoding& encoding) {
  Keep(OnePiece(std::move(editor_text)), encoding);
}
void DraftWorker::Keep(std::vector<std::string> editor_text_pieces, const codepage::DocumentEncoding& encoding) {
  Push(Current{std::move(editor_text_pieces), encoding});
}
void DraftWorker::Adopt(std::string id, DraftLock lock) { Push(Adoption{std::move(id), std::move(lock)}); }
void DraftWorker::SetDocument(std::string document) { Push(Naming{std::move(document)}); }
void DraftWorker::SetAside(std::vector<std::string> editor_text_pieces, const codepage::DocumentEncoding& encoding) {
  Push(Aside{std::move(editor_text_pieces), encoding});
}

void DraftWorker::Push(Job job) {
  {
    std::lock_guard lock(mutex_);
    // Only the newest text matters: one still waiting is replaced, not written as well.
    if (std::holds_alternative<Current>(job) && !jobs_.empty() && std::holds_alternative<Current>(jobs_.back()))
      jobs_.back() = std::move(job);
    else
      jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void DraftWorker::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

std::string DraftWorker::CurrentId() const {
  std::lock_guard lock(mutex_);
  return id_;
}

void DraftWorker::Run() {
  RunThisThreadInTheBackground();
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and everything handed over is done
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    std::visit([this](auto& item) { Do(item); }, job);
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

// The bytes a save writes of the text in pieces, in the buffer kept from the last draft.
// Memory is neither mapped nor unmapped while drafts of a similar size follow each other (an
// unmapping holds up every thread of the process, the window's too); the buffer is let go
// only when it has become far larger than the texts it holds.
const std::string& DraftWorker::BytesOf(std::vector<std::string>& pieces, const codepage::DocumentEncoding& encoding) {
  codepage::EditorTextToDocumentBytes(pieces, encoding, bytes_);
  pieces.clear();
  constexpr std::size_t kSmallBuffer = 4 << 20;
  if (bytes_.capacity() > kSmallBuffer && bytes_.capacity() / 4 > bytes_.size()) bytes_.shrink_to_fit();
  return bytes_;
}

void DraftWorker::Do(Saved& job) {
  const std::string& bytes = BytesOf(job.pieces, job.encoding);
  saved_length_ = bytes.size();
  saved_digest_ = DigestBytes(bytes);
  saved_encoding_ = job.encoding;
  RemoveDraft();
}

void DraftWorker::Do(Current& job) { KeepBytes(BytesOf(job.pieces, job.encoding), job.encoding); }

void DraftWorker::KeepBytes(const std::string& bytes, const codepage::DocumentEncoding& encoding) {
  const std::pair kept(static_cast<std::uint64_t>(bytes.size()), DigestBytes(bytes));
  if (kept == std::pair(saved_length_, saved_digest_) && encoding == saved_encoding_) {
    RemoveDraft();
    return;
  }
  if (off_) return;
  if (!lock_.Held()) {
    if (const int error = folder_.Prepare()) return TurnOff(error);
    auto lock = folder_.Lock(id_);
    if (!lock) return TurnOff(errno ? errno : EAGAIN);
    lock_ = std::move(*lock);
  }
  if (const int error = folder_.Write(id_, bytes, encoding, document_)) return TurnOff(error);
  written_ = true;
}

void DraftWorker::Do(Aside& job) {
  KeepBytes(BytesOf(job.pieces, job.encoding), job.encoding);
  if (!written_) return;  // nothing unsaved: nothing to keep
  // The draft stays in the folder, its lock file gone, for the next start to offer; what
  // follows is a draft of its own.
  lock_.Release(/*remove_file=*/true);
  written_ = false;
  std::lock_guard lock(mutex_);
  id_ = NewDraftId();
}

void DraftWorker::Do(Adoption& job) {
  RemoveDraft();
  lock_.Release(/*remove_file=*/true);
  {
    std::lock_guard lock(mutex_);
    id_ = std::move(job.id);
  }
  lock_ = std::move(job.lock);
  written_ = true;  // the adopted draft lies in the folder
}

void DraftWorker::RemoveDraft() {
  if (!written_) return;
  folder_.Remove(id_);
  written_ = false;
}

void DraftWorker::TurnOff(int error) {
  off_ = true;
  if (failed_) failed_(error);
}

}  // namespace ostrivel
