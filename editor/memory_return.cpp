#include "editor/memory_return.h"

#include <glib.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "toolkit/glib_ptr.h"

namespace ostrivel {
namespace {

constexpr const char* kSliceVariable = "G_SLICE";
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

}  // namespace

void StartWithSlicesFromMalloc(char** argv) {
  // GLib 2.76 and later take every slice from malloc by themselves.
  if (!glib_check_version(2, 76, 0) || g_getenv(kSliceVariable) || !argv || !argv[0]) return;
  // The program's own file by its name, so that the process keeps its name.
  const GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
  if (!self) return;
  if (setenv(kSliceVariable, "always-malloc", 1) == 0) {
    execv(self.get(), argv);
    unsetenv(kSliceVariable);  // no restart: the variable would only mislead the engine's processes
  }
}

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
