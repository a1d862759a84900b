// Tags that belong to a document's content (its formatting, protection, hidden line breaks and
// raw-byte highlight), told apart from the toolkit's own (search matches, syntax colours),
// which a copy of the text must not take along.
#pragma once

#include <gtk/gtk.h>

namespace ostrivel {

inline constexpr const char* kDocumentTagKey = "ostrivel-document-tag";
// Set on a buffer that holds hidden line breaks of the editor's own.
inline constexpr const char* kHasSoftBreaks = "ostrivel-soft-breaks";

inline void MarkDocumentTag(GtkTextTag* tag) { g_object_set_data(G_OBJECT(tag), kDocumentTagKey, GINT_TO_POINTER(1)); }
inline bool IsDocumentTag(GtkTextTag* tag) { return g_object_get_data(G_OBJECT(tag), kDocumentTagKey) != nullptr; }

}  // namespace ostrivel
