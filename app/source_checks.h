// The faults of the tested source: at every test the text tested is checked for what the
// browser repairs silently (HTML written wrong) and what it drops (CSS it does not take), off
// the GUI thread; each fault becomes a 源码 row of the page's message strip, before the page's
// own messages, and a mark on its tag in the editor. A row chosen selects the faulty tag. The
// addresses the text asks for (src, href) are read at every test, checks on or off, so that a
// resource that fails to load leads back to the attribute that asked for it.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "codepage/text_encoding.h"
#include "editor/fault_marks.h"
#include "pagemap/resource_references.h"
#include "preview/style_probe.h"
#include "sourcecheck/source_fault.h"
#include "toolkit/gui_queue.h"
#include "toolkit/latest_worker.h"

namespace ostrivel {

class BrowserPane;
class EditorPane;

class SourceChecks {
 public:
  SourceChecks(EditorPane& editor, BrowserPane& browser, bool enabled);
  ~SourceChecks();
  SourceChecks(const SourceChecks&) = delete;
  SourceChecks& operator=(const SourceChecks&) = delete;

  // The editor's text was tested: `tested` is the page's bytes as written, in `charset`.
  void TextTested(std::shared_ptr<const std::string> tested, codepage::TextEncoding charset);
  // 检查源码: off, no check runs and the rows and marks there are go; on, the next test is checked.
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }

  // For tests: whether every check of the latest test is done (the engine's answer on the
  // styles included), and what it found.
  bool Done() const { return done_; }
  const std::vector<SourceFault>& Faults() const { return faults_; }
  const FaultMarks& marks() const { return marks_; }

 private:
  // What the worker found in one text.
  struct Found {
    std::vector<SourceFault> faults;
    std::size_t more = 0;
    std::vector<CssDeclaration> declarations;  // places made the text's own (characters)
    std::vector<SourceFault> declaration_places;  // line, column and range of each
    std::vector<ResourceReference> references;    // the addresses the source asks for
  };

  // With `faults` false only the addresses the text asks for are read (检查源码 off).
  static std::shared_ptr<const Found> Check(const std::string& text, std::stop_token stop, bool faults);
  // Hands the latest test's text to the worker: once the engine has loaded its page, so that a
  // big page's check never competes with the engine for the processor while it parses.
  void StartCheck();
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, SourceChecks* self);
  void Take(std::uint64_t generation, std::shared_ptr<const Found> found);
  void TakeDropped(std::uint64_t generation, const std::shared_ptr<const Found>& found,
                   const std::vector<StyleProbe::Dropped>& dropped);
  void Show(std::vector<SourceFault> faults, std::size_t more);
  void OnChosen(const SourceFault& fault);

  EditorPane& editor_;
  BrowserPane& browser_;
  bool enabled_;
  bool done_ = false;
  bool edited_ = false;  // the editor's text changed since the test
  std::uint64_t generation_ = 0;
  std::vector<SourceFault> faults_;  // shown now
  FaultMarks marks_;
  StyleProbe probe_;
  std::vector<sigc::connection> connections_;
  std::function<void()> waiting_;  // the check of the latest test, until its page has loaded
  sigc::connection load_wait_;     // the most it waits for that
  GuiQueue results_;      // what the worker found, on its way back to the window
  LatestWorker checker_;  // last: it ends (and joins) before what its jobs use
};

}  // namespace ostrivel
