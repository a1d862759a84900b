// Ownership of GLib memory and GObject references: released by the destructor, never by hand.
#pragma once

#include <glib-object.h>

#include <memory>

namespace ostrivel {

struct GFreeDeleter {
  void operator()(void* memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace ostrivel
