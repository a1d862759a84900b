#include "pagemap/deep_nesting.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pagemap/page_map.h"

namespace ostrivel {
namespace {

// The pages here are ASCII: character offsets are byte offsets.
std::string Levels(int count, const std::string& prefix, const std::string& suffix = ">") {
  std::string text;
  for (int level = 0; level < count; ++level) text += prefix + std::to_string(level) + suffix;
  return text;
}
std::string Repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

std::string Show(const ElementPath& path) {
  std::string shown;
  for (const auto& step : path) shown += "/" + step.tag + "[" + std::to_string(step.index) + "]";
  return shown.empty() ? "{}" : shown;
}

// The map as the parser reads every element, flattened where the engine stops nesting: what
// leaving the deep elements out of the parse must give.
PageMap WholeParse(const std::string& page) { return *PageMap::Build(page, {}, PageMap::TextReading::AsWritten); }

struct DeepCase {
  const char* what;
  std::string page;
  const char* anchor;     // the path is asked at the last place this occurs
  std::size_t steps;      // of the path there
  int last_index;         // of its last step
  const char* start_tag;  // that step's start tag, unique in the page
};

// With more than 512 elements open (html and body counted) the engine puts a new element into
// the 512th, after its other children: no path is longer than 513 steps.
TEST(DeepNestingTest, DeepPagesMapAsTheEngineNestsThem) {
  const std::string deep_divs = "<!DOCTYPE html><body>" + Levels(600, "<div id=d") + "deep" +
                                Repeat("</div>", 600) + "<p id=after>after";
  const std::string raw_text_inside =
      "<!DOCTYPE html>" + Levels(600, "<div id=d") +
      "<script>document.write('<div><p id=no>')</script><style>div > p { color: red }</style>"
      "<textarea><div></div></textarea><!-- <div><div> --><p id=end>end" + Repeat("</div>", 600);
  const DeepCase cases[] = {
      // d0 is the body's child at depth 3, d509 the element at depth 512; d510 on are its children.
      {"deep divs", deep_divs, "deep", 513, 599 - 510, "<div id=d599>"},
      {"after the deep part", deep_divs, "after", 3, 1, "<p id=after>"},
      // ul k, li k and the p in it at depths 3+2k, 4+2k, 5+2k: li 254 at 512 holds p 254 and
      // ul 255, then each later level's ul, li and p in turn.
      {"lists and paragraphs without end tags", Levels(300, "<ul><li><p id=p", ">item"), "item", 513,
       3 + 3 * (299 - 255), "<p id=p299>"},
      // html, body, table, tbody, tr, td, then div k at depth 7+k: d505 is at 512.
      {"deep inside a table cell",
       "<!DOCTYPE html><table><tr><td>" + Levels(600, "<div id=d") + "deep" + Repeat("</div>", 600) +
           "</td></tr></table>",
       "deep", 513, 599 - 506, "<div id=d599>"},
      // table k, its implied tbody, tr and td at depths 3+4k to 6+4k: tbody 127 is at 512 and
      // holds tr 127, then td 127, table 128 and every part after it in turn.
      {"tables in tables, row groups implied", "<!DOCTYPE html>" + Levels(200, "<table><tr><td id=c", ">cell"),
       "cell", 513, 5 + 4 * (199 - 128), "<td id=c199>"},
      {"raw text with tags in it", raw_text_inside, "end", 513, 93, "<p id=end>"},
      {"inside a script's text", raw_text_inside, "document.write", 513, 90, "<script>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(DeepNesting(c.page).LeavesOut());
    const PageMap map = PageMap::Build(c.page);
    EXPECT_TRUE(map == WholeParse(c.page));
    const ElementPath path = map.PathAt(c.page.rfind(c.anchor));
    ASSERT_EQ(path.size(), c.steps) << Show(path);
    EXPECT_EQ(path.back().index, c.last_index) << Show(path);
    const std::optional<TextRange> tag = map.StartTagOf(path);
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(c.page.substr(tag->begin, tag->end - tag->begin), c.start_tag);
  }
}

// Pages with many tags but no deep nesting go to the parser whole, however their optional end
// tags, repairs and raw text would add up if counted naively.
TEST(DeepNestingTest, ShallowPagesLeaveNothingOut) {
  const std::string pages[] = {
      Levels(500, "<div id=d"),  // 502 elements deep: the engine still nests all of them
      "<!DOCTYPE html>" + Repeat("<p>paragraph", 2000),
      "<ul>" + Repeat("<li>item<li><b>bold</b>", 1500),
      "<table>" + Repeat("<tr><td>a<td><span>b", 1500) + "</table>",
      "<select>" + Repeat("<option>o<optgroup><div><span>", 1500) + "</select>",
      "<dl>" + Repeat("<dt>term<dd><span>def", 1500),
      Repeat("<h1>a<h2>b<h3>c", 1000),
      Repeat("<a href=x><span>link", 2000),
      Repeat("<b><i>x</b></i>", 2000),
      Repeat("<button><span>b", 2000),
      Repeat("<form><input>", 2000),  // no form in a form
      Repeat("<ruby>r<rb>b<rt>t<rp>p</ruby>", 1000),
      "<script>" + Repeat("<div>", 3000) + "</script><style>" + Repeat("<div>", 3000) + "</style>",
      "<!--" + Repeat("<div>", 3000) + "--><textarea>" + Repeat("<div>", 3000) + "</textarea>",
      "<svg>" + Repeat("<g/><rect></rect>", 2000) + "</svg>" + Repeat("<div></div>", 2000),
  };
  for (const std::string& page : pages) {
    SCOPED_TRACE(page.substr(0, 60));
    EXPECT_FALSE(DeepNesting(page).LeavesOut());
  }
}

// What is left out is blanked with spaces, byte for byte: every place in the text stays.
TEST(DeepNestingTest, BlankingKeepsEveryOffset) {
  const std::string page = "<p id=before>" + Levels(700, "<div title='a > b' id=d") +
                           "<script>if (a < b) x = '</div>'</script>text" + Repeat("</div>", 700) +
                           "<p id=after>";
  const DeepNesting deep(page);
  std::string blanked = page;
  deep.BlankIn(blanked);
  ASSERT_EQ(blanked.size(), page.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (blanked[i] == page[i]) continue;
    ++changed;
    ASSERT_EQ(blanked[i], ' ') << i;
  }
  EXPECT_GT(changed, 0u);
  // With html, body and d0 to d542 open, 545 elements: d543 is the first left out.
  const std::string first = "<div title='a > b' id=d543>";
  const std::size_t first_at = page.find(first);
  EXPECT_EQ(blanked.substr(0, first_at), page.substr(0, first_at));
  ASSERT_FALSE(deep.Elements().empty());
  EXPECT_EQ(deep.Elements().front(),
            (LeftOutElement{first_at, first_at + first.size(), page.find("</div>", page.find("text")) + 6 * (700 - 543), "div"}));
  EXPECT_EQ(blanked.find("<script>"), std::string::npos);  // left out whole, its text with it
  EXPECT_NE(blanked.find("text"), std::string::npos);       // text is no tag: it stays
  EXPECT_EQ(blanked.substr(blanked.size() - 12), "<p id=after>");
}

// Where the reading of the text takes the page for deeper than it is (here links ended around
// blocks: the parser's repair closes more than the reading follows), an element left out would
// land where the engine still nests, and the page is parsed whole.
TEST(DeepNestingTest, MisjudgedDepthFallsBackToTheWholeParse) {
  const std::string page = Repeat("<a href=x><div><span>x</a>", 700);
  ASSERT_TRUE(DeepNesting(page).LeavesOut());
  EXPECT_TRUE(PageMap::Build(page) == WholeParse(page));
}

// Deep pages strung together at random as pages nest: containers, lists and tables whose
// optional end tags are left out, paragraphs closed by blocks, raw text holding tags, comments,
// void, SVG and MathML elements, stray end tags. Leaving the deep elements out of the parse must
// give the map of the whole parse.
TEST(DeepNestingTest, LeavingOutGivesTheMapOfTheWholeParse) {
  std::mt19937 random(512);
  const std::vector<std::string> leaves = {
      "text ", "<br>", "<img src=a.png>", "<!-- <div> -->", "<script>if (a < b) document.write('<div><p>')</script>",
      "<style>p > b { color: red }</style>", "<textarea><div></textarea>", "<input type=text>", "<hr>",
      "<b>bold</b>", "<a href=#x>link</a>", "<select><option>a<option>b</select>", "<svg><g><circle r=1 /></g></svg>",
      "<math><mi>x</mi></math>", "<noscript><p>no</noscript>", "<template><div>t</div></template>",
      "<title>t<b></title>", "<h1>a<h2>b</h2>", "</p>", "</br>", "</span>", "<form><input></form>",
      "<button>b</button>", "<a href=1>x<a href=2>y</a>", "<ruby>r<rt>t<rp>p</ruby>", "<xmp><div></xmp>",
      "<p>unclosed", "<li>stray", "<table><caption>c<colgroup><col><tr><td>x</table>",
      "<svg><foreignObject><div>f</div></foreignObject></svg>", "<table><td>x</table>", "<image src=x>",
      "<script><!--<script>x</script>--></script>", "<!---->", "<!doctype html>", "<?pi?>",
  };
  const auto nest = [&](auto& self, std::string& page, int depth) -> void {
    if (depth <= 0) {
      page += leaves[random() % leaves.size()];
      return;
    }
    const auto some_leaves = [&] {
      for (int n = static_cast<int>(random() % 3); n > 0; --n) page += leaves[random() % leaves.size()];
    };
    switch (random() % 12) {
      case 0: page += "<div>"; some_leaves(); self(self, page, depth - 1); some_leaves(); page += "</div>"; break;
      case 1: page += "<section class=s>"; self(self, page, depth - 1); page += "</section>"; break;
      case 2: page += "<span>"; self(self, page, depth - 1); page += "</span>"; break;
      case 3: page += "<ul><li>one<li>"; self(self, page, depth - 2); page += "<li>three</ul>"; break;
      case 4: page += "<table><tr><td>a<td>"; self(self, page, depth - 4); page += "<td>c</table>"; break;
      case 5: page += "<table><tbody><tr><td>"; self(self, page, depth - 4); page += "</td></tr></tbody></table>"; break;
      case 6: page += "<p>para <em>x</em>"; self(self, page, depth - 1); page += "<p>next"; break;
      case 7: page += "<x-box>"; self(self, page, depth - 1); page += "</x-box>"; break;
      case 8: page += "<dl><dt>term<dd>"; self(self, page, depth - 3); page += "</dl>"; break;
      case 9: page += "<table><caption>"; self(self, page, depth - 2); page += "</caption><tr><td>x</table>"; break;
      case 10: page += "<main>"; self(self, page, depth - 1); page += "</main>"; break;
      default: page += "<ol><li>"; self(self, page, depth - 2); page += "</ol>"; break;
    }
  };
  for (int round = 0; round < 40; ++round) {
    std::string page = round % 2 ? "<!DOCTYPE html><title>t</title>" : "";
    for (int part = 0; part < 2; ++part) {
      page += "<div>";
      nest(nest, page, 520 + static_cast<int>(random() % 200));
      page += "</div><p>after";
    }
    EXPECT_TRUE(PageMap::Build(page) == WholeParse(page)) << "round " << round;
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace ostrivel
