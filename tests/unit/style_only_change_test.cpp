/*
 * Tests StyleOnlyChange, which compares two versions of a page and returns a change record only
 * when they differ solely inside style element contents or style attribute values. The record
 * holds the style element texts before and after, and the inline styles in written order, each
 * with its tag name and value. For each inline style it also holds nullopt when unchanged or the
 * new value. Also tests ParserMovesElements, which reports markup the HTML parser rearranges.
 * Identical pages, a differing count of style elements, or any other difference give no record.
 */
#include "stylecheck/style_only_change.h"

#include <gtest/gtest.h>

#include "stylecheck/element_moves.h"

namespace ostrivel {
namespace {

// Tag names match regardless of case ("STYLE"), and a style element's own attributes, here media,
// must stay equal. Text that only looks like a style element is page text, whether inside a
// comment, a script or a "styles" tag. An element never closed runs to the end, so its text still
// counts.
TEST(StyleOnlyChange, OnlyAChangeInsideStyleElementsIsOne) {
  const std::string page = "<title>t</title><STYLE media=all>p{color:red}</style>\n<p>x</p><style>a{}</style>";
  const auto change = StyleOnlyChange(page, "<title>t</title><STYLE media=all>p{color:blue}</style>\n<p>x</p><style>a{}</style>");
  ASSERT_TRUE(change);
  EXPECT_EQ(change->before, (std::vector<std::string>{"p{color:red}", "a{}"}));
  EXPECT_EQ(change->after, (std::vector<std::string>{"p{color:blue}", "a{}"}));
  EXPECT_FALSE(change->InlineChanged());
  const char* not_style_only[] = {
      "<title>t</title><STYLE media=all>p{color:red}</style>\n<p>y</p><style>a{}</style>",  // the text
      "<title>t</title><STYLE media=print>p{color:red}</style>\n<p>x</p><style>a{}</style>",  // the tag
      "<title>t</title><STYLE media=all>p{color:red}</style>\n<p>x</p>",                      // one fewer
      page.c_str(),                                                                             // no change
  };
  for (const char* other : not_style_only) EXPECT_FALSE(StyleOnlyChange(page, other)) << other;
  // What only looks like a style element (in a comment, in a script) is the page's text.
  EXPECT_FALSE(StyleOnlyChange("<!-- <style>a</style> -->", "<!-- <style>b</style> -->"));
  EXPECT_FALSE(StyleOnlyChange("<script>'<style>a</style>'</script>", "<script>'<style>b</style>'</script>"));
  EXPECT_FALSE(StyleOnlyChange("<styles>a</styles>", "<styles>b</styles>"));
  EXPECT_TRUE(StyleOnlyChange("<style>a", "<style>b"));  // never closed: the rest is its text
}

// Tag names are listed in lower case ("P" as "p"). Unquoted and single-quoted values are read, and
// CR LF inside a value comes back as LF.
TEST(StyleOnlyChange, StyleAttributesAreListedInWrittenOrderWithTheirChanges) {
  const std::string page =
      "<div style=\"color:red\"><P id=x STYLE='margin:0'>a</P><img style=width:1px src=i.png>"
      "<span style=\"a:&amp;\" >b</span><b style=\"x:1\r\ny:2\">c</b></div>";
  std::string changed = page;
  // 8 is the length of "margin:0", so only that value is replaced.
  changed.replace(changed.find("margin:0"), 8, "margin:4px 0");
  const auto change = StyleOnlyChange(page, changed);
  ASSERT_TRUE(change);
  EXPECT_TRUE(change->before.empty());
  EXPECT_EQ(change->inline_before, (std::vector<InlineStyle>{{"div", "color:red"},
                                                             {"p", "margin:0"},
                                                             {"img", "width:1px"},
                                                             {"span", "", false},  // read by the parser otherwise
                                                             {"b", "x:1\ny:2"}}));
  // inline_after has one slot per inline_before entry, set only for the changed "p".
  EXPECT_EQ(change->inline_after, (std::vector<std::optional<std::string>>{
                                      std::nullopt, "margin:4px 0", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_TRUE(change->InlineChanged());
}

// Only the text of the existing style value may differ, and an empty value is allowed. A change of
// quote kind, another attribute, text inside a textarea, a new character reference or a second
// style attribute each count as more than a style change.
TEST(StyleOnlyChange, AnythingButAStyleAttributesValueIsNoStyleOnlyChange) {
  const std::string page = "<p style=\"color:red\" title=t>x</p><textarea><b style=a></b></textarea>";
  const struct {
    const char* text;
    bool style_only;
  } cases[] = {
      {"<p style=\"color:blue\" title=t>x</p><textarea><b style=a></b></textarea>", true},
      {"<p style=\"\" title=t>x</p><textarea><b style=a></b></textarea>", true},
      {"<p style='color:red' title=t>x</p><textarea><b style=a></b></textarea>", false},    // the quotes
      {"<p style=\"color:red\" title=u>x</p><textarea><b style=a></b></textarea>", false},  // another attribute
      {"<p style=\"color:red\" title=t>x</p><textarea><b style=b></b></textarea>", false},  // a textarea's text
      {"<p style=\"color:&lt;\" title=t>x</p><textarea><b style=a></b></textarea>", false},  // a reference
      {"<p style=\"color:red\" style=\"a\" title=t>x</p><textarea><b style=a></b></textarea>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(StyleOnlyChange(page, c.text).has_value(), c.style_only) << c.text;
  // A repeated style attribute is dropped by the parser: a change there is no change of a style.
  EXPECT_FALSE(StyleOnlyChange("<p style=a style=b>", "<p style=a style=c>"));
  // End tags and comments hold no attributes the page keeps.
  EXPECT_FALSE(StyleOnlyChange("</p style=a>", "</p style=b>"));
  EXPECT_FALSE(StyleOnlyChange("<!-- <p style=a> -->", "<!-- <p style=b> -->"));
}

// A div placed inside a table but outside a cell, and a b element closed across a p, are
// rearranged by the parser. A complete table and a list after a closed b are not.
TEST(ElementMoves, ContentOutOfPlaceInATableOrMisnestedFormattingMovesElements) {
  EXPECT_FALSE(ParserMovesElements("<table><tr><td style=a>x</td></tr></table><div style=b></div>"));
  EXPECT_FALSE(ParserMovesElements("<p><b>x</b><ul><li>y</ul>"));
  EXPECT_TRUE(ParserMovesElements("<table><tr><td style=a>x</td></tr><div style=b></div></table>"));
  EXPECT_TRUE(ParserMovesElements("<b style=a>x<p>y</b>z</p>"));
}

}  // namespace
}  // namespace ostrivel
