// Asks the engine which of a page's CSS declarations it drops, so that what counts as a style
// fault is exactly what this engine does not understand. Each declaration is tried on an
// element of the page's own document (its quirks mode and all) that is never put in the page,
// in a script world of the program's own that the page's scripts cannot reach or change.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <vector>

#include <sigc++/connection.h>

#include "stylecheck/css_declarations.h"
#include "toolkit/glib_ptr.h"

namespace ostrivel {

class StyleProbe {
 public:
  enum class Verdict { kUnknownProperty, kInvalidValue };
  struct Dropped {
    std::size_t index = 0;  // into the declarations asked about
    Verdict verdict = Verdict::kInvalidValue;
  };
  using Answer = std::function<void(std::vector<Dropped>)>;

  explicit StyleProbe(WebKitWebView* view);
  ~StyleProbe();
  StyleProbe(const StyleProbe&) = delete;
  StyleProbe& operator=(const StyleProbe&) = delete;

  // Asks once the page loading now has finished (at once when none is); `answer` follows on the
  // GUI thread, unless a newer question or Cancel comes first or the page never answers.
  void Ask(std::vector<CssDeclaration> declarations, Answer answer);
  void Cancel();

 private:
  void AskNow();
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, StyleProbe* self);
  static void OnAnswer(GObject* view, GAsyncResult* result, gpointer data);

  WebKitWebView* view_;
  GObjectPtr<GCancellable> cancellable_;
  std::vector<CssDeclaration> asked_;
  Answer answer_;
  bool waiting_for_load_ = false;
};

}  // namespace ostrivel
