// 语法着色: the editor's text coloured as HTML (with its CSS and scripts) by GtkSourceView's
// language definitions, in a scheme made for the editor's light magenta.
#pragma once

#include <gtksourceview/gtksource.h>

namespace ostrivel {

// A buffer holding a document with formatting of its own (an opened RTF): never coloured over.
void MarkAsFormatted(GtkTextBuffer* buffer);
bool IsFormatted(GtkTextBuffer* buffer);

// Gives the buffer the program's scheme, which also colours the find bar's matches: every
// buffer the editor shows has it, coloured or not. Without the program's scheme (a broken
// installation) the toolkit's classic one is used.
void UseEditorScheme(GtkSourceBuffer* buffer);

// Colours the buffer's text, or stops colouring it; the scheme stays the program's.
void ShowSyntaxColours(GtkSourceBuffer* buffer, bool on);

}  // namespace ostrivel
