/*
 * Tests PageMap, which parses an HTML source once and answers two queries in character offsets as
 * GtkTextIter counts them. PathAt finds the element path holding an offset, and StartTagOf finds
 * the source range of the start tag of the element at a path. Expected answers follow the HTML
 * tree builder: implied html, head, body and tbody, misnested-tag clones, foster parenting, and
 * template and noscript content. Further tests check that the two queries agree and give in-range
 * answers on mutated and random bytes. Others check that deep nesting works, that condensed and
 * as-written text reading give equal maps, and that a stop request abandons the build.
 */
#include "pagemap/page_map.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ostrivel {
namespace {

// Character offsets as GtkTextIter counts them, from GLib (valid UTF-8 only).
std::size_t CharOffsetOf(std::string_view text, std::size_t byte) {
  // g_utf8_pointer_to_offset walks from the start of the text, so the cost is linear in `byte`,
  // and it needs valid UTF-8.
  return static_cast<std::size_t>(g_utf8_pointer_to_offset(text.data(), text.data() + byte));
}
std::size_t CharCount(std::string_view text) { return CharOffsetOf(text, text.size()); }

std::string CharSlice(std::string_view text, TextRange range) {
  // Turns the range's character offsets back into byte pointers to cut out the source text it
  // covers.
  const char* begin = g_utf8_offset_to_pointer(text.data(), static_cast<glong>(range.begin));
  const char* end = g_utf8_offset_to_pointer(text.data(), static_cast<glong>(range.end));
  return std::string(begin, end);
}

// Where a character starts in any bytes, valid or not: at every byte that is not a UTF-8
// continuation byte.
std::size_t ByteOfChar(std::string_view text, std::size_t char_offset) {
  // Counts each byte that lacks the 10xxxxxx continuation pattern as a character start, so even
  // invalid bytes map somewhere. For example, in "a\xe4\xb8\xad<", offset 2 is byte 4. An offset
  // past the last character gives text.size().
  for (std::size_t byte = 0; byte < text.size(); ++byte) {
    if ((static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) continue;
    if (char_offset-- == 0) return byte;
  }
  return text.size();
}

ElementPath Path(std::initializer_list<ElementStep> steps) { return ElementPath(steps); }

// Renders a path as /tag[index] steps, such as /html[0]/body[1], and shows an empty path as {}, so
// failures print readable paths.
std::string Show(const ElementPath& path) {
  std::string shown;
  for (const auto& step : path) shown += "/" + step.tag + "[" + std::to_string(step.index) + "]";
  return shown.empty() ? "{}" : shown;
}

// An index counts a node among its parent's element children regardless of tag, so body is 1 after
// head.
const ElementStep kHtml{0, "html"};
const ElementStep kHead{0, "head"};
const ElementStep kBody{1, "body"};

// The editor keeps a byte that is not code page 936 text as a private-use character.
const std::string kRawByte = "\xf4\x8f\xba\x80";  // U+10FE80
const std::string kReplacement = "\xef\xbf\xbd";   // U+FFFD
const std::string kPrivateUse = "\xee\x80\x80";     // U+E000

struct StartTagCase {
  const char* what;
  std::string source;
  ElementPath path;
  const char* start_tag;  // unique in the source; nullptr: no answer
};

TEST(PageMapTest, StartTagOfAnElementIsTheTagThatMadeIt) {
  // Where an element has no tag of its own, the expected answers vary. Implied html and body give
  // none. An implied tbody gives the table's tag, and a clone gives the tag it was copied from. A
  // lone </p> makes an empty p whose tag is that end tag. A path into template content or into
  // children that do not exist falls back to the deepest existing ancestor; for example, {3, "p"}
  // under the div gives <div id=host>.
  const StartTagCase cases[] = {
      {"plain nesting",
       "<html><body><div id=a><p class=x>t</p><p class=y>u</p></div></body></html>",
       Path({kHtml, kBody, {0, "div"}, {1, "p"}}), "<p class=y>"},
      {"explicit html", "<!DOCTYPE html><html lang=zh><p>x", Path({kHtml}), "<html lang=zh>"},
      {"implied html", "<p id=q>x", Path({kHtml}), nullptr},
      {"implied body", "<p id=q>x", Path({kHtml, kBody}), nullptr},
      {"in an implied body", "<title>t</title><p id=q>x", Path({kHtml, kBody, {0, "p"}}),
       "<p id=q>"},
      {"head element", "<title id=t>t</title><p id=q>x", Path({kHtml, kHead, {0, "title"}}),
       "<title id=t>"},
      {"implied tbody", "<table id=t><tr id=r><td id=d>c</table>",
       Path({kHtml, kBody, {0, "table"}, {0, "tbody"}, {0, "tr"}, {0, "td"}}), "<td id=d>"},
      {"implied tbody itself", "<table id=t><tr id=r><td id=d>c</table>",
       Path({kHtml, kBody, {0, "table"}, {0, "tbody"}}), "<table id=t>"},
      {"unclosed p", "<p id=1>a<p id=2>b<p id=3>c", Path({kHtml, kBody, {1, "p"}}), "<p id=2>"},
      {"unclosed li", "<ul><li id=1>a<li id=2>b</ul>", Path({kHtml, kBody, {0, "ul"}, {1, "li"}}),
       "<li id=2>"},
      {"misnested, original", "<b id=b><i id=i>x</b>y</i>",
       Path({kHtml, kBody, {0, "b"}, {0, "i"}}), "<i id=i>"},
      {"misnested, clone", "<b id=b><i id=i>x</b>y</i>", Path({kHtml, kBody, {1, "i"}}),
       "<i id=i>"},
      {"adoption clone", "<a href=1><p id=p>x</a>y",
       Path({kHtml, kBody, {1, "p"}, {0, "a"}}), "<a href=1>"},
      {"foster-parented", "<table id=t><div id=f>x</div><tr><td>c</table>",
       Path({kHtml, kBody, {0, "div"}}), "<div id=f>"},
      {"table after foster-parented", "<table id=t><div id=f>x</div><tr><td>c</table>",
       Path({kHtml, kBody, {1, "table"}}), "<table id=t>"},
      {"template", "<template id=t><p id=in>x</p></template><div id=d></div>",
       Path({kHtml, kHead, {0, "template"}}), "<template id=t>"},
      {"template content unreachable", "<template id=t><p id=in>x</p></template>",
       Path({kHtml, kHead, {0, "template"}, {0, "p"}}), "<template id=t>"},
      {"after a template", "<template id=t><p id=in>x</p></template><div id=d></div>",
       Path({kHtml, kBody, {0, "div"}}), "<div id=d>"},
      {"after a noscript in the head",
       "<head><noscript><img src=pixel></noscript><title id=t>t</title></head><p id=p>x",
       Path({kHtml, kBody, {0, "p"}}), "<p id=p>"},
      {"head after a noscript",
       "<head><noscript><img src=pixel></noscript><title id=t>t</title></head><p id=p>x",
       Path({kHtml, kHead, {1, "title"}}), "<title id=t>"},
      {"noscript content is text", "<NoScript><p id=in>x</NOSCRIPT ><div id=d>",
       Path({kHtml, kBody, {0, "div"}}), "<div id=d>"},
      {"comments and CDATA in svg",
       "<!--<p id=no>--><svg id=s><!--<g id=no2>--><![CDATA[<g id=no3>]]><g id=g>"
       "<foreignObject id=f><div id=d>x</div></foreignObject></g></svg>",
       Path({kHtml, kBody, {0, "svg"}, {0, "g"}, {0, "foreignobject"}, {0, "div"}}),
       "<div id=d>"},
      {"svg name with capitals", "<svg><defs><clipPath id=c><rect/></clipPath></defs></svg>",
       Path({kHtml, kBody, {0, "svg"}, {0, "defs"}, {0, "clippath"}}), "<clipPath id=c>"},
      {"custom element", "<My-Widget data-x=1><span id=s>s</span></My-Widget>",
       Path({kHtml, kBody, {0, "my-widget"}, {0, "span"}}), "<span id=s>"},
      {"Chinese text before", "<p>中文字符，标点。</p><div title=目标>内容</div>",
       Path({kHtml, kBody, {1, "div"}}), "<div title=目标>"},
      {"raw-byte characters before",
       "<p>" + kRawByte + kReplacement + kPrivateUse + "</p>" + kRawByte + "<span id=r>",
       Path({kHtml, kBody, {1, "span"}}), "<span id=r>"},
      {"lone end tag", "<div id=d></p></div>", Path({kHtml, kBody, {0, "div"}, {0, "p"}}),
       "</p>"},
      {"script-made element", "<div id=host><p id=q>x</p></div>",
       Path({kHtml, kBody, {0, "div"}, {0, "section"}, {0, "p"}}), "<div id=host>"},
      {"index past the children", "<div id=host><p id=q>x</p></div>",
       Path({kHtml, kBody, {0, "div"}, {3, "p"}}), "<div id=host>"},
      {"negative index", "<div id=host><p id=q>x</p></div>",
       Path({kHtml, kBody, {0, "div"}, {-1, "p"}}), "<div id=host>"},
      {"not from html", "<div id=host></div>", Path({{0, "body"}}), nullptr},
      {"empty path", "<div id=host></div>", {}, nullptr},
      {"empty text", "", Path({kHtml}), nullptr},
  };
  // Each case builds a fresh map. The range must slice out exactly the expected tag and begin
  // where that tag first occurs, which is why start_tag must be unique.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.source + " at " + Show(c.path));
    const PageMap map = PageMap::Build(c.source);
    const std::optional<TextRange> range = map.StartTagOf(c.path);
    if (c.start_tag == nullptr) {
      EXPECT_FALSE(range.has_value());
      continue;
    }
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(CharSlice(c.source, *range), c.start_tag);
    // The begin is compared in characters, so the cases with Chinese and raw-byte characters
    // before the tag check that offsets count characters, not bytes.
    EXPECT_EQ(range->begin, CharOffsetOf(c.source, c.source.find(c.start_tag)));
  }
}

struct PathCase {
  const char* what;
  std::string source;
  const char* anchor;  // the offset is where this first occurs, plus `delta` characters
  int delta;
  ElementPath expected;
};

TEST(PageMapTest, PathAtAnOffsetIsTheInnermostElementHoldingIt) {
  const std::string nested = "<div id=a><p id=b>text</p> <!-- note --> </div>";
  // Characters of a tag, end tag or comment belong to the element their markup sits in. So inside
  // </p> still gives p, while one past its '>' gives div. Past everything closed the path is
  // empty, but an unclosed page keeps its innermost open element at the end. Text before any
  // element, or in an implied body, also gives an empty path.
  const PathCase cases[] = {
      {"start of a tag", nested, "<p", 0, Path({kHtml, kBody, {0, "div"}, {0, "p"}})},
      {"inside a tag", nested, "id=b", 0, Path({kHtml, kBody, {0, "div"}, {0, "p"}})},
      {"inside text", nested, "text", 2, Path({kHtml, kBody, {0, "div"}, {0, "p"}})},
      {"inside an end tag", nested, "</p>", 2, Path({kHtml, kBody, {0, "div"}, {0, "p"}})},
      {"after an end tag", nested, "</p>", 4, Path({kHtml, kBody, {0, "div"}})},
      {"inside a comment", nested, "note", 0, Path({kHtml, kBody, {0, "div"}})},
      {"last character", nested, "</div>", 5, Path({kHtml, kBody, {0, "div"}})},
      {"end, all closed", nested, "</div>", 6, {}},
      {"end, still open", "<div id=a><p>abc", "abc", 3, Path({kHtml, kBody, {0, "div"}, {0, "p"}})},
      {"comment before everything", "<!-- top --><p>x</p>", "top", 0, {}},
      {"text in an implied body", "hello <p>x</p>", "hello", 1, {}},
      {"closed by the next p", "<p>a<p>b", "a", 0, Path({kHtml, kBody, {0, "p"}})},
      {"misnested", "<b><i>x</b>y</i>", "y", 0, Path({kHtml, kBody, {1, "i"}})},
      {"misnested, original", "<b><i>x</b>y</i>", "x", 0, Path({kHtml, kBody, {0, "b"}, {0, "i"}})},
      {"end tag before a reconstructed clone", "<p><b>x</p>mid", "</p>", 1,
       Path({kHtml, kBody, {0, "p"}})},
      {"reconstructed clone", "<p><b>x</p>mid", "mid", 0, Path({kHtml, kBody, {1, "b"}})},
      {"foster-parented", "<table><div>x</div><tr><td>c</table>", "x", 0,
       Path({kHtml, kBody, {0, "div"}})},
      {"cell after foster-parented", "<table><div>x</div><tr><td>c</table>", "c", 0,
       Path({kHtml, kBody, {1, "table"}, {0, "tbody"}, {0, "tr"}, {0, "td"}})},
      {"noscript content", "<p>x</p><noscript><img src=pixel><p>in</noscript>", "in", 0,
       Path({kHtml, kBody, {1, "noscript"}})},
      {"template content", "<template><p>in</p></template>", "in", 0,
       Path({kHtml, kHead, {0, "template"}})},
      {"Chinese before", "<p>中文中文中文中文中文</p><div>x</div>", "x", 0,
       Path({kHtml, kBody, {1, "div"}})},
      {"raw bytes before", "<p>" + kRawByte + kRawByte + kRawByte + "</p><div>x</div>", "x", 0,
       Path({kHtml, kBody, {1, "div"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.source);
    // The offset is the anchor's first character offset plus delta. In "after an end tag", for
    // example, the start of </p> plus 4 is the space after it.
    const std::size_t at = c.source.find(c.anchor);
    ASSERT_NE(at, std::string::npos);
    const std::size_t offset = CharOffsetOf(c.source, at) + static_cast<std::size_t>(c.delta);
    EXPECT_EQ(Show(PageMap::Build(c.source).PathAt(offset)), Show(c.expected));
  }
  // One past the end of the text is out of range and gives an empty path.
  EXPECT_EQ(PageMap::Build(nested).PathAt(CharCount(nested) + 1), ElementPath{});
}

// Each element's start tag leads back to the element, and every offset inside the tag does.
TEST(PageMapTest, StartTagsAndPathsLeadToEachOther) {
  // The page mixes an implied-close list, table cells, svg and a misnested b/i, so the round trip
  // crosses the tree builder's special cases.
  const std::string page =
      "<!DOCTYPE html><html><head><title>标题</title><style>p{}</style></head><body>\n"
      "<h1 id=h>标题</h1><ul><li>一<li>二</ul><table><tr><td>甲<td>乙</table>\n"
      "<svg><circle r=1 /><text>文字</text></svg><p>段<b>粗<i>斜</b>体</i></p></body></html>";
  const PageMap map = PageMap::Build(page);
  std::size_t tags_seen = 0;
  // The loop runs through CharCount inclusive, which is the position after the last character.
  for (std::size_t offset = 0; offset <= CharCount(page); ++offset) {
    const ElementPath path = map.PathAt(offset);
    if (path.empty()) continue;
    const std::optional<TextRange> tag = map.StartTagOf(path);
    ASSERT_TRUE(tag.has_value()) << offset;
    EXPECT_LE(tag->begin, offset) << Show(path);
    // When the offset is the tag's first character, every offset inside that tag must map back to
    // the same element.
    if (tag->begin == offset) {
      ++tags_seen;
      for (std::size_t inside = tag->begin; inside < tag->end; ++inside) {
        EXPECT_EQ(Show(map.PathAt(inside)), Show(path)) << CharSlice(page, *tag);
      }
    }
  }
  // Guards against the loop passing without ever landing on a tag start.
  EXPECT_GT(tags_seen, 0u);
}

// Any range the map gives lies inside the text and starts with '<'; no path it gives leads to
// a tag after the offset asked about.
void ExpectSaneAnswers(std::string_view text) {
  const PageMap map = PageMap::Build(text);
  std::size_t chars = 0;
  // Characters are counted as non-continuation bytes, by the same rule as ByteOfChar. The text may
  // not be valid UTF-8, so the GLib helpers cannot be used here.
  for (unsigned char byte : text) chars += (byte & 0xC0) != 0x80;
  // Texts over 400 characters are sampled at about 200 offsets instead of at every one. For
  // example, 1000 characters gives a step of 5.
  const std::size_t step = chars > 400 ? chars / 200 : 1;
  // The loop goes past chars when the step allows, so out-of-range offsets are tried too; each of
  // them must give an empty path.
  for (std::size_t offset = 0; offset <= chars + 1; offset += step) {
    const ElementPath path = map.PathAt(offset);
    if (offset > chars) {
      EXPECT_TRUE(path.empty());
    }
    // StartTagOf is called even on an empty path, which must give no range.
    const std::optional<TextRange> tag = map.StartTagOf(path);
    if (path.empty()) {
      EXPECT_FALSE(tag.has_value());
      continue;
    }
    ASSERT_TRUE(tag.has_value());
    ASSERT_LT(tag->begin, tag->end);
    ASSERT_LE(tag->end, chars);
    EXPECT_LE(tag->begin, offset);
    // The range is in characters while text is indexed by bytes, hence the ByteOfChar conversion.
    EXPECT_EQ(text[ByteOfChar(text, tag->begin)], '<');
  }
}

TEST(PageMapTest, AnyBytesGiveSaneAnswers) {
  // Three pages are used. One is rich in tree-builder special cases, one in raw-text and rare
  // modes such as select, frameset, math and plaintext, and one is full of bytes that are not
  // valid UTF-8.
  const std::string pages[] = {
      "<!DOCTYPE html><html><head><title>页</title></head><body><p>中<b>粗<i>斜</b>体</i>"
      "<table><div>x</div><tr><td>c</table><template><p>t</template><svg><![CDATA[x]]>"
      "<foreignObject><p>f</foreignObject></svg><!-- c --></body></html>",
      "<select><option>a<option>b</select><frameset><frame></frameset><math><mi>x</math>"
      "<noscript><p>n</noscript><textarea><p></textarea><script><p></script><plaintext><p>",
      "\xff\xfe<p\x80 id=\xc3>\xe4\xb8<b>\xf4\x8f\xba</b>\xed\xa0\x80<i>" + kRawByte + "</p>",
  };
  // A fixed seed makes every run make the same mutations, so a failure repeats.
  std::mt19937 random(936);
  for (const std::string& page : pages) {
    // Every prefix of each page is tried, which cuts tags, comments and multi-byte characters at
    // every point.
    for (std::size_t length = 0; length <= page.size(); ++length) {
      ExpectSaneAnswers(std::string_view(page).substr(0, length));
    }
    for (int round = 0; round < 200; ++round) {
      std::string mutated = page;
      for (int edit = 0; edit < 4; ++edit) {
        // `at` may equal the size, so an insert can append, while delete and overwrite skip that
        // position.
        const std::size_t at = random() % (mutated.size() + 1);
        // Index 17 is the literal's terminating NUL, so NUL bytes come up from two positions.
        const char byte = "<>/!-=\"' \n\xe4\xff\x80\0abp"[random() % 18];
        // Each of the four edits is an insert, a delete or an overwrite, picked by random() % 3.
        switch (random() % 3) {
          case 0: mutated.insert(at, 1, byte); break;
          case 1: {
            if (at < mutated.size()) mutated.erase(at, 1);
            break;
          }
          default: {
            if (at < mutated.size()) mutated[at] = byte;
            break;
          }
        }
      }
      ExpectSaneAnswers(mutated);
    }
  }
  for (int round = 0; round < 100; ++round) {
    // Purely random bytes, 0 to 1999 long, with no HTML shape at all.
    std::string bytes(random() % 2000, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    ExpectSaneAnswers(bytes);
  }
}

// The parser's own cleanup recurses once per level and overflows the stack on such a page. The
// engine nests no deeper than 513 elements (deep_nesting.h): the innermost x is a child of the
// 510th, as are all from the 511th on.
TEST(PageMapTest, DeeplyNestedPageBuildsAndAnswers) {
  std::string page;
  // 400000 levels of <x>, far beyond the 513-step cap.
  for (int level = 0; level < 400000; ++level) page += "<x>";
  page += "end";
  const PageMap map = PageMap::Build(page);
  // The last character is the final d of "end", which sits inside the innermost x.
  const ElementPath path = map.PathAt(CharCount(page) - 1);
  ASSERT_EQ(path.size(), 513u);
  // The path is html, body, the first 510 x and the innermost x. Children of the 510th start with
  // the 511th at index 0, so the 400000th has index 400000 - 511.
  EXPECT_EQ(path.back(), (ElementStep{400000 - 511, "x"}));
  // The innermost <x> is the three characters just before "end". The page is all ASCII, so byte
  // sizes serve as character offsets.
  EXPECT_EQ(map.StartTagOf(path), (TextRange{page.size() - 6, page.size() - 3}));
}

// The parser reads stretches of plain text cut short; the map must be the one it gives reading
// every character. Pages are strung together at random from pieces that put text where the
// tree builder treats it apart: before the head and body, in tables, column groups, selects,
// framesets, after the body, after <pre>, in raw text, comments, CDATA, quoted values with '>'.
TEST(PageMapTest, TextReadShortGivesTheSameMap) {
  // The NUL piece is built with an explicit length so that its NUL is kept; CR LF and raw-byte
  // characters are mixed in as well.
  const std::vector<std::string> pieces = {
      "<!DOCTYPE html>", "<html>", "<head>", "</head>", "<body>", "</body>", "</html>",
      "<title>标题 > 文字 long title</title>", "<style>p > b { color: red }</style>",
      "<script>if (a > b) { c = 1 } // text</script>", "<script><!-- <script> x > y </script> --></script>",
      "<textarea>\n<p> not a tag > text</textarea>", "<pre>\n  first line > more</pre>",
      "<table>", "</table>", "<tr>", "<td>", "</td>", "<caption>", "<colgroup>", "<col>",
      "<tbody>", "<select>", "<option>", "</select>", "<frameset>", "<frame>", "</frameset>",
      "<noscript>", "</noscript>", "<template>", "</template>", "<svg>", "</svg>", "<math>",
      "<mi>", "<foreignObject>", "<annotation-xml encoding=\"text/html\">", "<![CDATA[ a > b ]]>",
      "<!-- comment > with text -->", "<p>", "</p>", "<b>", "</b>", "<i>", "</i>", "<a href=x>",
      "</a>", "<li>", "<ul>", "<div title=\"a > quoted value\">", "</div>", "<br>", "</br>",
      "<input type=hidden>", "<input type=\"text\">", "<plaintext>", "<image>", "<isindex>",
      "text", "  leading space then text  ", "\n\n", "   ", "中文段落，很长的一段文字", "x",
      "a > b > c", " > ", "> tail words", "&amp; entity", "&gt; more text", "words&lt;",
      "\t\f mixed\tspace \n", "raw" + kRawByte + "bytes", std::string("nul\0byte", 8), "cr\r\nlf",
  };
  std::mt19937 random(7);
  // Both builds get a default stop token, which can never be stopped, so each must return a map;
  // the comparison is of whole maps.
  const auto expect_same = [](const std::string& page) {
    const auto short_read = PageMap::Build(page, {}, PageMap::TextReading::Condensed);
    const auto full_read = PageMap::Build(page, {}, PageMap::TextReading::AsWritten);
    ASSERT_TRUE(short_read && full_read);
    EXPECT_TRUE(*short_read == *full_read) << page;
  };
  // Builds 3000 pages of 1 to 40 random pieces. The loop quits at the first failure so that one
  // mismatch does not print thousands of pages.
  for (int round = 0; round < 3000; ++round) {
    std::string page;
    const std::size_t count = 1 + random() % 40;
    for (std::size_t i = 0; i < count; ++i) page += pieces[random() % pieces.size()];
    expect_same(page);
    if (::testing::Test::HasFailure()) return;
  }
  // Then 50 buffers of 5000 bytes, drawn from markup characters, letters and one three-byte
  // sequence; index 21 is the literal's terminating NUL.
  std::string bytes(5000, '\0');
  for (int round = 0; round < 50; ++round) {
    for (char& byte : bytes) byte = "<>/!-=\"' \nabcp\xe4\xb8\xad&;]x"[random() % 22];
    expect_same(bytes);
  }
}

TEST(PageMapTest, StopRequestAbandonsTheParse) {
  // A megabyte of text and a few hundred thousand tags: long enough to be stopped.
  std::string page = "<p>" + std::string(1 << 20, 'a');
  // 200000 nested divs follow a 1 MiB paragraph.
  for (int level = 0; level < 200000; ++level) page += "<div>";
  std::stop_source stop;
  std::optional<PageMap> map;
  // request_stop follows the thread's start at once. The test expects the build to notice the
  // token mid-parse and return an empty optional.
  std::jthread build([&] { map = PageMap::Build(page, stop.get_token()); });
  stop.request_stop();
  // join comes before reading map, since the build thread writes it.
  build.join();
  EXPECT_FALSE(map.has_value());

  // A token from a fresh stop_source that is never stopped must not abandon even a short parse.
  EXPECT_TRUE(PageMap::Build("<p>x", std::stop_source().get_token()).has_value());
}

}  // namespace
}  // namespace ostrivel
