#include "app/source_checks.h"

#include <glibmm/main.h>
#include <glibmm/ustring.h>

#include <algorithm>

#include "editor/editor_pane.h"
#include "preview/browser_pane.h"
#include "pagemap/resource_references.h"
#include "sourcecheck/html_faults.h"
#include "sourcecheck/text_places.h"
#include "stylecheck/css_declarations.h"
#include "toolkit/guarded_callback.h"

namespace ostrivel {
namespace {

// How long a check waits for its page to load before it runs anyway.
constexpr unsigned kMostLoadWaitMs = 2000;
// The most declarations asked of the engine for one test, and the most rows of style faults.
constexpr std::size_t kMostDeclarations = 20000;
constexpr std::size_t kMostStyleFaults = 300;
// How much of a value a row quotes.
constexpr Glib::ustring::size_type kQuotedChars = 40;

// The place of the characters [begin, end) of the text, as the editor counts lines and columns.
SourceFault PlaceOf(const TextPlaces& places, std::size_t begin, std::size_t end) {
  const std::size_t byte = places.ByteOf(begin);
  SourceFault place;
  place.begin = begin;
  place.end = end;
  place.line = places.LineOf(byte);
  place.column = places.ColumnOf(byte);
  return place;
}

// Written for other engines on purpose (a fallback beside the standard declaration, an old
// browser's hack): this engine dropping it is no fault of the page.
bool ForOtherEngines(const CssDeclaration& declaration) {
  const std::string& name = declaration.property;
  if (name.empty() || name[0] == '*' || name[0] == '_') return true;
  for (const char* prefix : {"-moz-", "-ms-", "-o-"}) {
    if (name.rfind(prefix, 0) == 0 || declaration.value.find(prefix) != std::string::npos) return true;
  }
  return false;
}

std::string Quoted(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t' || c == '\r'; }, ' ');
  Glib::ustring quoted(std::move(text));
  if (!quoted.validate()) return "“…”";
  if (quoted.size() > kQuotedChars) quoted = quoted.substr(0, kQuotedChars) + "…";
  return "“" + std::string(quoted) + "”";
}

std::string StyleFaultText(const CssDeclaration& declaration, StyleProbe::Verdict verdict) {
  if (verdict == StyleProbe::Verdict::kUnknownProperty)
    return "未知的 CSS 属性 " + Quoted(declaration.property) + "，此声明被忽略";
  if (declaration.value.empty()) return "CSS 属性 " + Quoted(declaration.property) + " 没有值，此声明被忽略";
  std::string text = "CSS 属性 " + Quoted(declaration.property) + " 不接受值 " + Quoted(declaration.value) + "，此声明被忽略";
  // "color: red  background: blue": the next declaration went into this one's value.
  if (declaration.value.find(':') != std::string::npos) text += "（是否缺少分号？后一条声明被并入了它）";
  return text;
}

}  // namespace

SourceChecks::SourceChecks(EditorPane& editor, BrowserPane& browser, bool enabled)
    : editor_(editor), browser_(browser), enabled_(enabled), marks_(editor), probe_(browser.web_view()) {
  connections_.push_back(browser_.message_strip().signal_fault_chosen().connect(
      [this](const SourceFault& fault) { OnChosen(fault); }));
  connections_.push_back(editor_.signal_content_changed().connect([this] { edited_ = true; }));
  g_signal_connect(browser_.web_view(), "load-changed", G_CALLBACK(Guarded<&SourceChecks::OnLoadChanged>), this);
}

SourceChecks::~SourceChecks() {
  g_signal_handlers_disconnect_by_data(browser_.web_view(), this);
  load_wait_.disconnect();
  for (auto& connection : connections_) connection.disconnect();
}

void SourceChecks::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, SourceChecks* self) {
  if (event == WEBKIT_LOAD_FINISHED) self->StartCheck();
}

void SourceChecks::StartCheck() {
  load_wait_.disconnect();
  if (auto job = std::exchange(waiting_, nullptr)) job();
}

void SourceChecks::SetEnabled(bool on) {
  enabled_ = on;
  if (on) return;
  ++generation_;  // what is on its way is no longer wanted
  probe_.Cancel();
  Show({}, 0);
  done_ = true;
}

void SourceChecks::TextTested(std::shared_ptr<const std::string> tested, codepage::TextEncoding charset) {
  const std::uint64_t generation = ++generation_;
  probe_.Cancel();
  faults_.clear();
  marks_.Clear();
  edited_ = false;
  waiting_ = nullptr;
  done_ = !tested;
  if (done_) return;
  waiting_ = [this, generation, tested = std::move(tested), charset, faults = enabled_] {
    checker_.Run([this, generation, tested, charset, faults](std::stop_token stop) {
      std::shared_ptr<const Found> found;
      try {
        // A UTF-8 page's byte order mark is no character of the editor's text.
        const codepage::DocumentEncoding encoding{.encoding = charset, .byte_order_mark = true};
        found = Check(codepage::DocumentBytesToEditorText(*tested, encoding), stop, faults);
        if (!found) return;  // a newer test wants its own check
      } catch (...) {  // no memory for the check: this text goes unchecked
        found = std::make_shared<const Found>();
      }
      results_.Post([this, generation, found = std::move(found)] { Take(generation, found); });
    });
  };
  // A page that never finishes loading (a script that does not end) is checked all the same.
  load_wait_.disconnect();
  load_wait_ = Glib::signal_timeout().connect(
      [this] {
        StartCheck();
        return false;
      },
      kMostLoadWaitMs);
  if (!webkit_web_view_is_loading(browser_.web_view())) StartCheck();
}

std::shared_ptr<const SourceChecks::Found> SourceChecks::Check(const std::string& text, std::stop_token stop,
                                                               bool faults) {
  auto found = std::make_shared<Found>();
  found->references = ResourceReferences(text);
  if (!faults) return found;
  std::optional<HtmlCheck> html = CheckHtml(text, stop);
  if (!html) return nullptr;
  found->faults = std::move(html->faults);
  found->more = html->more;
  const TextPlaces places(text);
  for (const StyleText& style : html->styles) {
    // A character reference in an attribute ("&quot;") is read as another character: the places
    // of what follows it would be wrong.
    if (style.kind == StyleText::Kind::Attribute && style.css.find('&') != std::string::npos) continue;
    for (CssDeclaration& declaration : CssDeclarations(style.css, style.kind == StyleText::Kind::Attribute)) {
      if (found->declarations.size() >= kMostDeclarations || stop.stop_requested()) break;
      if (ForOtherEngines(declaration)) continue;
      declaration.begin += style.begin;
      declaration.end += style.begin;
      found->declaration_places.push_back(PlaceOf(places, declaration.begin, declaration.end));
      found->declarations.push_back(std::move(declaration));
    }
  }
  return found;
}

void SourceChecks::Take(std::uint64_t generation, std::shared_ptr<const Found> found) {
  if (generation != generation_) return;  // a later test is on its way
  browser_.message_strip().SetReferences(found->references, browser_.TestedAddress());
  if (!enabled_) {
    done_ = true;
    return;
  }
  Show(found->faults, found->more);
  if (found->declarations.empty()) {
    done_ = true;
    return;
  }
  probe_.Ask(found->declarations, [this, generation, found](std::vector<StyleProbe::Dropped> dropped) {
    TakeDropped(generation, found, dropped);
  });
}

void SourceChecks::TakeDropped(std::uint64_t generation, const std::shared_ptr<const Found>& found,
                               const std::vector<StyleProbe::Dropped>& dropped) {
  if (generation != generation_ || !enabled_) return;
  std::vector<SourceFault> faults = found->faults;
  std::size_t more = found->more;
  for (const StyleProbe::Dropped& drop : dropped) {
    if (drop.index >= found->declarations.size()) continue;
    if (faults.size() >= found->faults.size() + kMostStyleFaults) {
      ++more;
      continue;
    }
    SourceFault fault = found->declaration_places[drop.index];
    fault.text = StyleFaultText(found->declarations[drop.index], drop.verdict);
    faults.push_back(std::move(fault));
  }
  std::stable_sort(faults.begin(), faults.end(),
                   [](const SourceFault& a, const SourceFault& b) { return a.begin < b.begin; });
  Show(std::move(faults), more);
  done_ = true;
}

void SourceChecks::Show(std::vector<SourceFault> faults, std::size_t more) {
  faults_ = std::move(faults);
  // The places are the tested text's: after an edit they would mark the wrong characters.
  if (edited_) marks_.Clear();
  else marks_.Show(faults_);
  browser_.message_strip().SetSourceFaults(faults_, more);
}

void SourceChecks::OnChosen(const SourceFault& fault) {
  editor_.SelectAndShow(static_cast<int>(fault.begin), static_cast<int>(std::max(fault.end, fault.begin + 1)));
  editor_.MarkLineAt(static_cast<int>(fault.begin));
}

}  // namespace ostrivel
