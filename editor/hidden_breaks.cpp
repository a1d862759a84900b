/*
 * Reads stretches of a buffer with the offsets of characters tagged "soft-break" set apart, and
 * replaces matches in place. ReadStretch takes the text of a range, hidden characters included,
 * and hands it with its start offset and those offsets to TextStretch. HiddenOffsets finds them by
 * jumping from toggle to toggle of the tag. ReplaceMatch deletes and inserts inside one user
 * action, so they undo together.
 */
#include "editor/hidden_breaks.h"

#include <algorithm>
#include <vector>

#include "editor/document_tags.h"
#include "toolkit/glib_ptr.h"

namespace ostrivel {

// Any non-null value stored under kHasSoftBreaks counts.
bool HoldsHiddenBreaks(GtkTextBuffer* buffer) { return g_object_get_data(G_OBJECT(buffer), kHasSoftBreaks) != nullptr; }

namespace {

// The offsets of the hidden breaks in [from, to), found from tag toggle to tag toggle.
std::vector<int> HiddenOffsets(GtkTextBuffer* buffer, const GtkTextIter& from, const GtkTextIter& to) {
  std::vector<int> hidden;
  GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "soft-break");
  // A table without the tag means no hidden breaks: the list stays empty.
  if (!tag) return hidden;
  const int end = gtk_text_iter_get_offset(&to);
  GtkTextIter at = from;
  while (gtk_text_iter_compare(&at, &to) < 0) {
    if (!gtk_text_iter_has_tag(&at, tag)) {
      if (!gtk_text_iter_forward_to_tag_toggle(&at, tag)) break;
      continue;
    }
    const int range_start = gtk_text_iter_get_offset(&at);
    gtk_text_iter_forward_to_tag_toggle(&at, tag);
    // Each offset of the tagged run is listed, clipped at `to`: a run over 8 to 11 with `to` at 10
    // gives 8 and 9.
    for (int offset = range_start; offset < std::min(gtk_text_iter_get_offset(&at), end); ++offset)
      hidden.push_back(offset);
  }
  return hidden;
}

}  // namespace

TextStretch ReadStretch(GtkTextBuffer* buffer, int start, int end) {
  GtkTextIter from, to;
  gtk_text_buffer_get_iter_at_offset(buffer, &from, start);
  gtk_text_buffer_get_iter_at_offset(buffer, &to, end);
  const GCharPtr text(gtk_text_buffer_get_text(buffer, &from, &to, TRUE));
  return TextStretch(text.get(), gtk_text_iter_get_offset(&from), HiddenOffsets(buffer, from, to));
}

void ReplaceMatch(GtkTextBuffer* buffer, const TextMatch& match, std::string_view replacement) {
  gtk_text_buffer_begin_user_action(buffer);
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_offset(buffer, &start, match.start);
  gtk_text_buffer_get_iter_at_offset(buffer, &end, match.end);
  gtk_text_buffer_delete(buffer, &start, &end);
  // Before the breaks left: text inserted where a tag starts does not take it.
  gtk_text_buffer_get_iter_at_offset(buffer, &start, match.start);
  gtk_text_buffer_insert(buffer, &start, replacement.data(), static_cast<int>(replacement.size()));
  gtk_text_buffer_end_user_action(buffer);
}

}  // namespace ostrivel
