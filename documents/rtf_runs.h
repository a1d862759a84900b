// The RTF reader's output: runs of text, each with one format, kept or handed to a sink as they
// are finished. Part of the reader.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "documents/rtf_reader.h"
#include "documents/rtf_state.h"
#include "documents/rtf_tables.h"
#include "documents/rtf_text.h"

namespace ostrivel::rtf {

// ---------------------------------------------------------------------------------------
// Output: runs of text, each with one format.

class RunBuilder {
 public:
  // With a sink, each run is handed over as soon as the next one starts (only the last run
  // can still grow); without, they are kept for Finish.
  RunBuilder(const DocumentTables& tables, const RtfRunSink* sink) : tables_(tables), sink_(sink) {}

  // The sink has asked for no more runs.
  bool Stopped() const { return stopped_; }

  // Consecutive code page bytes of one format are decoded together, so a two-byte
  // character written as two \'hh escapes (or a byte and an escape) stays whole.
  void AppendByte(const CharProps& props, char byte) {
    AppendBytes(props, tables_.CodePageOf(props), std::string_view(&byte, 1));
  }

  // `code_page` is the one the tables give `props`.
  void AppendBytes(const CharProps& props, int code_page, std::string_view bytes) {
    if (!Continues(props, code_page)) StartPending(props, code_page);
    pending_bytes_ += bytes;
  }

  void AppendText(const CharProps& props, std::string_view utf8) {
    if (!Continues(props, pending_code_page_)) StartPending(props, tables_.CodePageOf(props));
    DecodePendingBytes();
    pending_text_ += utf8;
  }

  std::vector<RtfRun> Finish() && {
    FlushPending();
    if (sink_ && !runs_.empty()) HandOver();
    return std::move(runs_);
  }

 private:
  bool Continues(const CharProps& props, int code_page) const {
    return has_pending_ && props == pending_props_ && code_page == pending_code_page_;
  }

  void StartPending(const CharProps& props, int code_page) {
    FlushPending();
    has_pending_ = true;
    pending_props_ = props;
    pending_code_page_ = code_page;
  }

  void DecodePendingBytes() {
    if (pending_bytes_.empty()) return;
    pending_text_ += DecodeBytes(pending_bytes_, pending_code_page_);
    pending_bytes_.clear();
  }

  // Adjacent runs never share a format: text whose format equals the last run's (say,
  // two fonts with the same face name) joins that run.
  void FlushPending() {
    if (!has_pending_) return;
    DecodePendingBytes();
    has_pending_ = false;
    if (pending_text_.empty()) return;
    RtfCharFormat format = tables_.FormatOf(pending_props_);
    if (!runs_.empty() && runs_.back().format == format) {
      runs_.back().text += pending_text_;
    } else {
      if (sink_ && !runs_.empty()) HandOver();
      runs_.push_back(RtfRun{pending_text_, std::move(format)});
    }
    pending_text_.clear();
  }

  // A sink that fails (no memory for what it builds) stops the reading like one that says
  // no: the document is then not whole, and must not pass for whole.
  void HandOver() {
    try {
      if (!stopped_ && !(*sink_)(std::move(runs_.back()))) stopped_ = true;
    } catch (const std::exception&) {
      stopped_ = true;
    }
    runs_.clear();
  }

  const DocumentTables& tables_;
  const RtfRunSink* sink_;
  bool stopped_ = false;
  std::vector<RtfRun> runs_;
  bool has_pending_ = false;
  CharProps pending_props_;
  int pending_code_page_ = 0;
  std::string pending_bytes_;
  std::string pending_text_;
};


}  // namespace ostrivel::rtf
