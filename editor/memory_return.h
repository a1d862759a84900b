// Memory of big documents given back to the system once they are gone.
//
// A text buffer's lines and pieces of text are small blocks from GLib's slice allocator;
// before GLib 2.76 that allocator keeps every block it ever handed out in caches of its own,
// so a document of hundreds of megabytes, once freed, stayed in the process for good. Any
// program linked with this unit takes its slices from malloc from its very start, so freed
// memory is malloc's, and malloc_trim gives it back.
#pragma once

#include <glib-object.h>

namespace ostrivel {

// Once `object` (a big document's buffer) is freed, wherever its last reference was, the
// heap's free memory is given back to the system a moment later, in idle time. GUI thread.
void ReturnMemoryWhenFreed(GObject* object);

// Gives the heap's free memory back to the system now; what it gave back, in bytes (an
// estimate: the drop of the resident size).
long ReturnFreeMemory();

}  // namespace ostrivel
