// Memory of big documents given back to the system once they are gone.
//
// A text buffer's lines and pieces of text are small blocks from GLib's slice allocator;
// before GLib 2.76 that allocator keeps every block it ever handed out in caches of its own,
// so a document of hundreds of megabytes, once freed, stayed in the process for good. With
// the slices taken from malloc, freed memory is malloc's, and malloc_trim gives it back.
#pragma once

#include <glib-object.h>

namespace ostrivel {

// At the very start of main, before the toolkit is set up: where GLib's slice allocator still
// keeps its own caches (GLib before 2.76) and G_SLICE is not set, starts the program again
// with G_SLICE=always-malloc (which GLib reads only when it starts). Returns only when no
// restart was needed or the restart failed; the program then runs as it is.
void StartWithSlicesFromMalloc(char** argv);

// Once `object` (a big document's buffer) is freed, wherever its last reference was, the
// heap's free memory is given back to the system a moment later, in idle time. GUI thread.
void ReturnMemoryWhenFreed(GObject* object);

// Gives the heap's free memory back to the system now; what it gave back, in bytes (an
// estimate: the drop of the resident size).
long ReturnFreeMemory();

}  // namespace ostrivel
