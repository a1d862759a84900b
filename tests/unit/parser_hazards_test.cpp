#include "pagemap/parser_hazards.h"

#include <gtest/gtest.h>

#include <string>

#include "pagemap/page_map.h"
#include "pagemap/parsed_html.h"
#include "sourcecheck/html_faults.h"
#include "stylecheck/element_moves.h"

namespace ostrivel {
namespace {

// Each of these ends the program in the parser's assertion when given to it as it is.
constexpr const char* kFailingTheParser[] = {
    "<table><math><mi><![CDATA[x]]>e",
    "<table><math><mi><![CDATA[x]]> ",
    "<table><svg><foreignObject><![CDATA[x]]>y",
    "<TABLE><svg><desc><![CDATA[x]]>y",
    "<table><tr><math><mi><![CDATA[x]]>y",
    "<template><tbody><math><mi><![CDATA[x]]>y",
    "<table><math><mi><![CDATA[x]]><![CDATA[y]]>z",
    "<table><math><mi><![CDATA[x]]></>y",
    "<table><math><mi><![CDATA[x]]>&amp;",
    "<table><math><annotation-xml encoding=text/html><![CDATA[x]]>y<p id=after>",
    "<table><math><mi><![CDATA[x]]></style> y",
};

TEST(ParserHazards, AreFoundAndDisarmedInACopyOfTheSameLength) {
  for (const char* failing : kFailingTheParser) {
    EXPECT_TRUE(HasParserHazard(failing)) << failing;
    EXPECT_FALSE(ParsedHtml::Parse(failing, {})) << "given to the parser: " << failing;
    std::string disarmed = failing;
    EXPECT_TRUE(DisarmParserHazards(disarmed));
    EXPECT_EQ(disarmed.size(), std::string(failing).size());
    EXPECT_FALSE(HasParserHazard(disarmed)) << disarmed;
    EXPECT_TRUE(ParsedHtml::Parse(disarmed, {})) << disarmed;
  }
  // What the parser reads safely is left as it is: a section with a comment or the end after
  // it, an empty one, or one before any table.
  const char* safe[] = {
      "<table><math><mi><![CDATA[x]]><!--c-->y",
      "<table><math><mi><![CDATA[x]]>",
      "<table><math><mi><![CDATA[]]>y",
      "<svg><desc><![CDATA[x]]>y</svg><table>",
      "<table><math><mi><![CDATA[x",
  };
  for (const char* text : safe) {
    EXPECT_FALSE(HasParserHazard(text)) << text;
    std::string copy = text;
    EXPECT_FALSE(DisarmParserHazards(copy));
    EXPECT_EQ(copy, text);
  }
}

// The page map, the source checks and the style update's check read such a page without
// ending the program, and the page is mapped to its end.
TEST(ParserHazards, PagesHoldingThemAreReadWhole) {
  for (const char* failing : kFailingTheParser) {
    const std::string page = std::string("<!DOCTYPE html><body>") + failing + "<div id=last></div>";
    const PageMap map = PageMap::Build(page);
    EXPECT_FALSE(map.PathAt(page.find("<div id=last>") + 2).empty()) << page;
    EXPECT_TRUE(CheckHtml(page, {})) << page;
    ParserMovesElements(page);
  }
}

// Other pages the parser's own assertions fail on: the parse is given up, the program goes on
// (and a parse after it works).
TEST(ParserHazards, AnyOtherFailedAssertionOfTheParserEndsTheParseAlone) {
  const char* failing[] = {
      "<meta><marquee><p></script><table><keygen><option><mglyph><svg><select></textarea></template><option>"
      "<title><!DOCTYPE html><select><option></i><foreignObject><foreignObject><frame></math><![CDATA[x]]><td></form>",
      "<a><foreignObject></div><option><table><noscript><svg><td>]]><mtext><desc><li><base><select></select><mi>"
      "<listing><path/></template><center><body></table><frameset></h1></a>",
  };
  for (const char* text : failing) {
    ParsedHtml::Failure failure{};
    EXPECT_FALSE(ParsedHtml::Parse(text, {}, 0, &failure)) << text;
    EXPECT_EQ(failure, ParsedHtml::Failure::kParserFault);
    const auto check = CheckHtml(text, {});
    ASSERT_TRUE(check) << text;
    ASSERT_EQ(check->faults.size(), 1u);
    EXPECT_NE(check->faults[0].text.find("未能检查"), std::string::npos);
    EXPECT_EQ(PageMap::Build(text), PageMap()) << text;
  }
  EXPECT_TRUE(ParsedHtml::Parse("<p>after", {}));
}

}  // namespace
}  // namespace ostrivel
