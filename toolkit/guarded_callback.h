// Signal handlers connected to the toolkit's and the engine's C signals: an exception thrown
// inside one never crosses their C code. It goes to the toolkit binding's exception handler,
// which the program points at its one error report, and the signal gets a neutral answer.
#pragma once

#include <glibmm/exceptionhandler.h>

#include <type_traits>

namespace ostrivel {

template <auto Handler>
struct GuardedCallback;

template <typename Result, typename... Args, Result (*Handler)(Args...)>
struct GuardedCallback<Handler> {
  static Result Call(Args... args) noexcept {
    try {
      return Handler(args...);
    } catch (...) {
      Glib::exception_handlers_invoke();
      if constexpr (!std::is_void_v<Result>) return Result{};
    }
  }
};

// For g_signal_connect: G_CALLBACK(Guarded<&Pane::OnSomething>).
template <auto Handler>
inline constexpr auto Guarded = &GuardedCallback<Handler>::Call;

}  // namespace ostrivel
