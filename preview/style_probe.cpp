#include "preview/page_world.h"
#include "preview/style_probe.h"

#include <glibmm/exceptionhandler.h>

#include <algorithm>
#include <memory>
#include <string>

#include "preview/jsc_array.h"
#include "preview/script_list.h"

namespace ostrivel {
namespace {

constexpr const char* kWorld = kProgramWorld;

// Gives the indices of the declarations dropped, each followed by 1 (no such property) or 2 (a
// value the property does not take). A declaration inside an @supports the engine answers no to
// is not for it. The items of each list are joined by U+001F, the conditions of one declaration
// by U+0001 (the engine takes strings, not arrays, as arguments).
constexpr const char* kProbe = R"JS(
const split = list => list === '' ? [] : list.split('\u001f');
const names = split(nameList), values = split(valueList), importants = split(importantList),
      supports = split(supportList);
const dropped = [];
const probe = document.createElement('div');
const applies = (name, value, important) => {
  probe.removeAttribute('style');
  try { probe.style.setProperty(name, value, important ? 'important' : ''); } catch (e) { return false; }
  return probe.style.length > 0;
};
for (let i = 0; i < names.length; ++i) {
  if (!names[i]) continue;
  const conditions = supports[i] ? supports[i].split('\u0001') : [];
  if (conditions.some(c => { try { return !CSS.supports(c); } catch (e) { return true; } })) continue;
  if (applies(names[i], values[i], importants[i] === '1')) continue;
  dropped.push(i, applies(names[i], 'inherit', false) ? 2 : 1);
}
return dropped;
)JS";

struct AnswerContext {
  StyleProbe* probe;
  GCancellable* cancellable;  // the question's: a newer one cancels it
};

constexpr char kConditionSeparator = '\x01';

GVariant* Joined(const std::vector<std::string>& items) { return g_variant_new_string(ScriptList(items).c_str()); }

// Whether the declaration can be sent whole: a separator or NUL in it (no CSS the engine takes
// holds them) would cut it.
bool Sendable(const CssDeclaration& declaration) {
  const auto clean = [](const std::string& text) {
    return FitsScriptList(text) && text.find(kConditionSeparator) == std::string::npos;
  };
  if (!clean(declaration.property) || !clean(declaration.value)) return false;
  return std::all_of(declaration.supports.begin(), declaration.supports.end(), clean);
}

}  // namespace

StyleProbe::StyleProbe(WebKitWebView* view) : view_(view), cancellable_(g_cancellable_new()) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(&StyleProbe::OnLoadChanged), this);
}

StyleProbe::~StyleProbe() {
  g_signal_handlers_disconnect_by_data(view_, this);
  Cancel();
}

void StyleProbe::Cancel() {
  g_cancellable_cancel(cancellable_.get());
  cancellable_.reset(g_cancellable_new());
  asked_.clear();
  answer_ = nullptr;
  waiting_for_load_ = false;
}

void StyleProbe::Ask(std::vector<CssDeclaration> declarations, Answer answer) {
  Cancel();
  asked_ = std::move(declarations);
  answer_ = std::move(answer);
  if (webkit_web_view_is_loading(view_))
    waiting_for_load_ = true;
  else
    AskNow();
}

void StyleProbe::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, StyleProbe* self) {
  if (event != WEBKIT_LOAD_FINISHED || !self->waiting_for_load_) return;
  self->waiting_for_load_ = false;
  self->AskNow();
}

void StyleProbe::AskNow() {
  std::vector<std::string> names, values, importants, supports;
  for (const CssDeclaration& declaration : asked_) {
    if (!Sendable(declaration)) {
      // Asked as nothing at all: an empty name is passed over.
      names.emplace_back("");
      values.emplace_back("");
      importants.emplace_back("");
      supports.emplace_back("");
      continue;
    }
    names.push_back(declaration.property);
    values.push_back(declaration.value);
    importants.push_back(declaration.important ? "1" : "");
    std::string conditions;
    for (const std::string& condition : declaration.supports) {
      if (!conditions.empty()) conditions += kConditionSeparator;
      conditions += condition;
    }
    supports.push_back(std::move(conditions));
  }
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "nameList", Joined(names));
  g_variant_builder_add(&arguments, "{sv}", "valueList", Joined(values));
  g_variant_builder_add(&arguments, "{sv}", "importantList", Joined(importants));
  g_variant_builder_add(&arguments, "{sv}", "supportList", Joined(supports));
  auto* context = std::make_unique<AnswerContext>(AnswerContext{this, cancellable_.get()}).release();
  g_object_ref(context->cancellable);
  webkit_web_view_call_async_javascript_function(view_, kProbe, -1, g_variant_builder_end(&arguments), kWorld, nullptr,
                                                 cancellable_.get(), &StyleProbe::OnAnswer, context);
}

void StyleProbe::OnAnswer(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<AnswerContext> context(static_cast<AnswerContext*>(data));
  const GObjectPtr<GCancellable> cancellable(context->cancellable);  // the reference taken when asked
  GError* error = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
  const bool failed = error != nullptr;
  if (error) g_error_free(error);
  // A cancelled question belongs to a probe that has moved on, or is gone.
  if (g_cancellable_is_cancelled(cancellable.get()) || failed) return;
  StyleProbe& probe = *context->probe;
  std::vector<Dropped> dropped;
  const unsigned length = JscLength(value.get());
  for (unsigned i = 0; i + 1 < length; i += 2) {
    const double index = JscNumberAt(value.get(), i);
    if (index < 0 || index >= static_cast<double>(probe.asked_.size())) continue;  // only data, and checked
    dropped.push_back({static_cast<std::size_t>(index),
                       JscNumberAt(value.get(), i + 1) == 1 ? Verdict::kUnknownProperty : Verdict::kInvalidValue});
  }
  Answer answer = std::move(probe.answer_);
  probe.asked_.clear();
  if (!answer) return;
  try {
    answer(std::move(dropped));
  } catch (...) {
    Glib::exception_handlers_invoke();
  }
}

}  // namespace ostrivel
