// Texts the HTML parser library aborts the program on, and a same-length copy that it reads
// safely.
//
// Debian builds gumbo 0.10.1 with its assertions on, and one of them fails on a CDATA section
// that holds text and is followed at once by more text while the parser is in a table's modes:
// inside a MathML <mi>, an SVG <desc> or <foreignObject> put before a table, or in a template's
// rows ("<table><math><mi><![CDATA[x]]>y", or "…]]></style> y": a tag the parser ignores does not
// end the pending text). The assertion ends the whole program. Such a section is found here by
// the text alone, more often than the parser would fail on it (any section holding text, once a
// table or a template has begun, unless the text ends or a comment follows), and is written as
// a comment of the same length: it builds no element either way, so the tree's elements and
// every byte offset stay.
#pragma once

#include <string>
#include <string_view>

namespace ostrivel {

bool HasParserHazard(std::string_view text);
// Rewrites every CDATA section HasParserHazard would find; true when it changed anything.
bool DisarmParserHazards(std::string& text);

}  // namespace ostrivel
