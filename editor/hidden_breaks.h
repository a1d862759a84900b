// The buffer side of the search across the editor's hidden line breaks (search_across_breaks.h):
// reading a stretch of a buffer with its breaks set apart, and replacing a match that may hold
// some. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "editor/search_across_breaks.h"

namespace ostrivel {

// Whether the buffer holds hidden line breaks of the editor's own (kHasSoftBreaks).
bool HoldsHiddenBreaks(GtkTextBuffer* buffer);

// The buffer's characters [start, end).
TextStretch ReadStretch(GtkTextBuffer* buffer, int start, int end);

// Replaces the characters of `match` with `replacement`, as one step to undo. The hidden breaks
// among them stay, after the replacement: the editor never deletes one (a deletion that held one
// would come back from Ctrl+Z as a line break of the text), and the text read from the buffer
// leaves them out.
void ReplaceMatch(GtkTextBuffer* buffer, const TextMatch& match, std::string_view replacement);

}  // namespace ostrivel
