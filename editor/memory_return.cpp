#include "editor/memory_return.h"

#include <glib.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>


namespace ostrivel {
namespace {

// How long after a document is freed its memory is given back: others may follow it at once
// (the rest of an undo history), and the trim walks the whole heap.
constexpr guint kTrimDelayMs = 500;

guint trim_source = 0;

long ResidentBytes() {
  long pages_total = 0, pages_resident = 0;
  std::ifstream statm("/proc/self/statm");
  if (!(statm >> pages_total >> pages_resident)) pages_resident = 0;
  return pages_resident * sysconf(_SC_PAGESIZE);
}

// GLib before 2.76 keeps freed slices in caches of its own unless told, before its first
// slice, to take them from malloc. Its own constructor already allocates slices, so the
// setting is made from the program's pre-initialisation array, which the loader runs before
// any library's constructor. No environment variable is involved: the engine's processes
// start with the allocator they would have anyway, and the program starts only once.
// (GLib 2.76 and later ignore the call and always use malloc.)
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void TakeSlicesFromMalloc(int, char**, char**) { g_slice_set_config(G_SLICE_CONFIG_ALWAYS_MALLOC, TRUE); }
G_GNUC_END_IGNORE_DEPRECATIONS

[[gnu::section(".preinit_array"), gnu::used]] void (*take_slices_from_malloc)(int, char**, char**) =
    TakeSlicesFromMalloc;

}  // namespace

long ReturnFreeMemory() {
  const long before = ResidentBytes();
  malloc_trim(0);
  return before - ResidentBytes();
}

void ReturnMemoryWhenFreed(GObject* object) {
  g_object_weak_ref(
      object,
      [](gpointer, GObject*) {
        // Not while the object is being freed: later, when the window has nothing else to do.
        if (trim_source) return;
        trim_source = g_timeout_add_full(
            G_PRIORITY_LOW, kTrimDelayMs,
            [](gpointer) -> gboolean {
              trim_source = 0;
              ReturnFreeMemory();
              return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
      },
      nullptr);
}

}  // namespace ostrivel
