// What the source checks need to know about element names, and reading a tag's name from the
// text the way the parser reads it.
#pragma once

#include <string>
#include <string_view>

namespace ostrivel::tag_names {

// Elements that never have an end tag.
bool IsVoid(std::string_view name);
// Elements whose end tag HTML lets out: the parser ends them without a fault.
bool HasOptionalEndTag(std::string_view name);
// Elements the parser re-opens after misnesting (b, i, a, ...).
bool IsFormatting(std::string_view name);
// HTML elements the parser library predates (it takes them for unknown names).
bool IsKnownNewer(std::string_view name);
// A custom element's name holds a hyphen.
bool IsCustomElement(std::string_view name);

// The lower-case name of the tag that starts at `at` ("<div ..." or "</div>"); empty when
// none starts there.
std::string TagNameAt(std::string_view text, std::size_t at);
bool IsEndTagAt(std::string_view text, std::size_t at);
// Where the tag that starts at `at` ends: after its ">" (a quoted value may hold one), or the
// text's end.
std::size_t TagEnd(std::string_view text, std::size_t at);

}  // namespace ostrivel::tag_names
