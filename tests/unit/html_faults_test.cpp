/*
 * Unit tests for CheckHtml, which reads an HTML text and returns an HtmlCheck holding located
 * faults, a count of faults past a cap, and the style text written in the page. A table of small
 * pages gives, for each page, the exact faults expected, each matched by its line:column and by
 * part of its message. The other tests cover positions counted in characters, the cap, a stop
 * request, the list of styles, and large or random inputs. Every call goes through Check with a
 * stop token that is never stopped. ExpectSoundFaults checks only that positions agree with each
 * other, for inputs whose faults are not listed.
 */
#include "sourcecheck/html_faults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace ostrivel {
namespace {

namespace fs = std::filesystem;

// A row as the user reads it: where, and a part of the text that tells the fault apart.
struct Row {
  // One-based line and column of the fault, joined the way the test builds them from SourceFault.
  std::string place;  // "line:column"
  // Only needs to appear somewhere in the fault's text, so the rest of the wording can change
  // without breaking a case.
  std::string says;
};

// One page and every fault it must give, in report order; an empty rows list means the page must
// give no fault at all.
struct FaultCase {
  std::string_view name;
  std::string_view source;
  std::vector<Row> rows;
};

// The token is never stopped, so a missing result counts as a test failure. An empty HtmlCheck is
// returned in that case so the caller can go on instead of reading an empty optional.
HtmlCheck Check(std::string_view text, std::size_t cap = 300) {
  auto check = CheckHtml(text, std::stop_token{}, cap);
  EXPECT_TRUE(check.has_value());
  return check ? std::move(*check) : HtmlCheck{};
}

// Lists every fault found, one per line, so a failed count shows what the checker actually
// reported.
std::string Shown(const std::vector<SourceFault>& faults) {
  std::string shown;
  for (const SourceFault& fault : faults) {
    shown += std::to_string(fault.line) + ":" + std::to_string(fault.column) + " " + fault.text + "\n";
  }
  return shown;
}

// Places are one-based and count characters, not bytes. Each case's fault count must match
// exactly, so these also prove that no extra fault is reported, for example no second row for a
// late end tag.
const std::vector<FaultCase> kFaultCases = {
    // End tags and the elements they end.
    {"stray end tag", "<p>a</span></p>", {{"1:5", "多余的结束标记 </span>：没有打开的 <span>"}}},
    {"stray end tag of a formatting element", "<div>x</b>y</div>", {{"1:7", "多余的结束标记 </b>：没有打开的 <b>"}}},
    {"stray end tag after an empty script", "<script src=a.js></script><p>x</b></p>", {{"1:31", "多余的结束标记 </b>"}}},
    {"a form's end tag twice", "<form></form></form>", {{"1:14", "多余的结束标记 </form>"}}},
    {"open at the end", "<div>\n<div>a</div>", {{"1:1", "<div> 在第 1 行打开，未结束"}}},
    {"ended by the parent's end tag, its late end tag no second row", "<div>\n<span>a</div></span>",
     {{"2:8", "<span>（第 2 行）在 </div> 处被迫结束"}}},
    {"two ended by one end tag", "<div><em>a<span>b</div>", {{"1:18", "<em>（第 1 行）、<span>（第 1 行）在 </div>"}}},
    {"many ended by one end tag, a few named", "<div><span><span><span><span><span>x</div>",
     {{"1:37", "<span>（第 1 行）等 5 个元素在 </div> 处被迫结束"}}},
    {"ended by a start tag", "<h1>a<h2>b</h2></h1>", {{"1:6", "<h1>（第 1 行）在 <h2> 处被迫结束"}}},
    {"misnested formatting", "<b>\n<i>x</b></i>", {{"2:5", "</b> 结束时 <i>（第 2 行）仍未结束"}}},
    {"formatting left open goes on", "<p>a<em>b</p><p>c</p>", {{"1:10", "<em>（第 1 行）在 </p> 处被迫结束；其后的内容仍套用 <em>"}}},
    {"formatting across a block", "<b><p>x</b>y</p>", {{"1:8", "</b> 无法在 <p> 之中结束 <b>（第 1 行）"}}},
    {"paragraph ended by a block", "<p>a\n<div>b</div></p>", {{"2:13", "</p>：<p>（第 1 行）已在第 2 行的 <div> 处结束"}}},
    {"paragraph ended by a dialog", "<p>a<dialog>b</dialog></p>", {{"1:23", "已在第 1 行的 <dialog> 处结束"}}},
    {"end of a paragraph never opened", "<div></p></div>", {{"1:6", "多余的结束标记 </p>：没有打开的 <p>"}}},
    {"open in a template at its end", "<template><span>a</template>", {{"1:18", "<span>（第 1 行）在 </template>"}}},
    {"custom elements end by name", "<x-a><x-b></x-a>", {{"1:11", "<x-b>（第 1 行）在 </x-a> 处被迫结束"}}},
    // Content moved out of a table.
    {"element in a table", "<table><p>x</p><tr><td>1</td></tr></table>", {{"1:8", "<p> 不能直接放在 <table> 中，已被移到表格之前"}}},
    {"text in a table", "<table>\n  abc<tr><td>1</table>", {{"2:3", "文字“abc”不能直接放在 <table> 中"}}},
    {"moved out of a table, ended by its next cell", "<table><tr><td>1</td><span>x<td>2</table>",
     {{"1:22", "<span> 不能直接放在 <table> 中"}}},
    {"open in a cell the table's end tag ends", "<table><tr><td><div><span>x</table>",
     {{"1:28", "<div>（第 1 行）、<span>（第 1 行）在 </table> 处被迫结束"}}},
    // Start tags that end or are refused by one of their kind, and other ignored start tags.
    {"link in a link", "<a href=1>x<a href=2>y</a>", {{"1:12", "<a> 不能放在另一个 <a>（第 1 行）中"}}},
    {"link in a link that holds a block", "<a href=1><div>x<a href=2>y</a></div>",
     {{"1:17", "<a> 不能放在另一个 <a>（第 1 行）中"}}},
    {"form in a form", "<form>\n<form></form>", {{"2:1", "<form> 不能放在另一个 <form>（第 1 行）中，已被忽略"}}},
    {"button in a button", "<button>a<button>b</button>", {{"1:10", "<button> 不能放在另一个 <button>"}}},
    {"nobr in a nobr", "<nobr>a<nobr>b</nobr>", {{"1:8", "<nobr> 不能放在另一个 <nobr>"}}},
    {"caption outside a table, its end tag no second row", "<p><caption>x</caption></p>",
     {{"1:4", "<caption> 不能放在此处，已被忽略"}}},
    {"a second body", "<p>a</p><body class=x>", {{"1:9", "多余的 <body>"}}},
    // Tag syntax.
    {"self-closed element that is not void", "<div/>x</div><span/>",
     {{"1:1", "<div/> 中的“/”被忽略"}, {"1:14", "<span/> 中的“/”被忽略"}}},
    {"end tags of void elements", "a</br>b</img>", {{"1:2", "</br> 无效"}, {"1:8", "</img> 无效"}}},
    {"duplicate attribute", "<a href=1 href=2>x</a>", {{"1:11", "重复的属性 href"}}},
    {"no space between attributes", "<a title=\"x\"href=1>x</a>", {{"1:13", "属性之间缺少空格"}}},
    {"quote in an attribute name", "<a ti\"tle=1>x</a>", {{"1:6", "属性名中不能有“\"”"}}},
    {"tag left without its \">\"", "<p class=a\n<b>x</b>", {{"2:1", "属性名中不能有“<”：前面可能缺少“>”"}, {"2:5", "多余的结束标记 </b>"}}},
    {"quotes in an unquoted value, one row for the value", "<img alt=a\"b\" title=`c`>",
     {{"1:11", "未加引号的属性值中不能有“\"”"}, {"1:21", "未加引号的属性值中不能有“`”"}}},
    // Conformance.
    {"duplicate id", "<p id=x>a</p>\n<div id=\"x\"></div>", {{"2:6", "重复的 id“x”：第 1 行已有"}}},
    {"unknown element", "<foo>a</foo>", {{"1:1", "未知元素 <foo>"}}},
    // Never a fault.
    {"a modern page",
     "<!DOCTYPE html>\n<html lang=\"zh\">\n<head>\n<meta charset=\"utf-8\">\n<title>页</title>\n"
     "<style>p { color: red }</style>\n</head>\n<body>\n<my-card data-x=1><slot-view></slot-view></my-card>\n"
     "<template id=t><li>a<li>b</template>\n<svg viewBox=\"0 0 1 1\"><circle r=\"1\"/><path d=\"M0 0\"/></svg>\n"
     "<math><mi>x</mi><mspace/></math>\n<ul><li>a<li>b</ul>\n<dialog open>d</dialog><picture><img src=a.png alt=\"\"></picture>\n"
     "<search><input type=search disabled></search>\n</body>\n</html>\n",
     {}},
    {"no doctype, html, head or body", "<title>x</title><p>a", {}},
    {"charset, unquoted values, self-closed voids, booleans, comments",
     "<meta charset=gbk><p class=a hidden>x<br/><img src=a.png alt=\"\"><!-- c --></p>", {}},
    {"obsolete elements the parser knows", "<center><font color=red>x</font></center><marquee>m</marquee>", {}},
    {"a table with every optional end tag left out",
     "<table><caption>c<colgroup><col><thead><tr><th>a<tbody><tr><td>1<td>2<tfoot><tr><td>3</table>", {}},
    {"self-closed columns in a table", "<table><colgroup><col/><col span=2/></colgroup><tr><td>1</table>", {}},
    {"a table laid out with white space", "<table>\n  <tr>\n    <td>1</td>\n  </tr>\n</table>", {}},
    {"lists, options and ruby without end tags",
     "<dl><dt>a<dd>b</dl><select><optgroup label=g><option>1<option>2</select><ruby>漢<rp>(<rt>kan<rp>)</ruby>", {}},
    {"table rows in a template", "<template><tr><td>1</template>", {}},
    {"a paragraph ended by its parent", "<div><p>a</div>", {}},
    {"explicit html and body end tags", "<html><body><p>x</p></body></html>", {}},
    {"formatting nested well", "<b><i>x</i></b>", {}},
    {"dialog and search, block elements the parser library does not know",
     "<dialog open><p>x</dialog>y<SEARCH><p>z</SEARCH>", {}},
    {"end tags in comments, raw text, values and CDATA",
     "<!-- </b> --><script>\"</b>\"</script><a title=\"</b>\">x</a><textarea></b></textarea>"
     "<style>/*</i>*/</style><title></i></title><svg><![CDATA[</b>]]></svg><?php </b> ?>",
     {}},
    {"an empty text", "", {}},
};

// Every case is far below the default cap of 300, so nothing may spill into more.
TEST(HtmlFaultsTest, FindsEachFaultOnceAtItsPlace) {
  for (const FaultCase& c : kFaultCases) {
    // Names the failing case in each message, since all cases run in one test.
    SCOPED_TRACE(std::string(c.name) + ": " + std::string(c.source));
    const HtmlCheck check = Check(c.source);
    // An ASSERT failure returns from the whole test, so a count mismatch stops the remaining cases
    // too.
    ASSERT_EQ(check.faults.size(), c.rows.size()) << Shown(check.faults);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const SourceFault& fault = check.faults[i];
      EXPECT_EQ(std::to_string(fault.line) + ":" + std::to_string(fault.column), c.rows[i].place) << fault.text;
      EXPECT_NE(fault.text.find(c.rows[i].says), std::string::npos) << fault.text;
    }
    EXPECT_EQ(check.more, 0u);
  }
}

// Characters as the editor counts them: code points, an invalid byte one character.
TEST(HtmlFaultsTest, PlacesCountCharactersAndSelectTheTag) {
  const HtmlCheck check = Check("中文\xFF\n<p>é</span>");
  ASSERT_EQ(check.faults.size(), 1u);
  EXPECT_EQ(check.faults[0].line, 2);
  EXPECT_EQ(check.faults[0].column, 5);
  EXPECT_EQ(check.faults[0].begin, 8u);  // 中 文 \xFF \n < p > é
  EXPECT_EQ(check.faults[0].end, 15u);   // </span>

  // hrEF differs from href only in case, yet it is reported as a duplicate. Its range 10..14
  // covers just the attribute name, not the value.
  const HtmlCheck attribute = Check("<a href=1 hrEF=2>x</a>");
  ASSERT_EQ(attribute.faults.size(), 1u);
  EXPECT_EQ(attribute.faults[0].begin, 10u);
  EXPECT_EQ(attribute.faults[0].end, 14u);
}

TEST(HtmlFaultsTest, CountsFaultsBeyondTheCap) {
  const HtmlCheck check = Check("</i></u>\n</s></q></b>", 2);
  ASSERT_EQ(check.faults.size(), 2u);
  EXPECT_EQ(check.faults[0].column, 1);
  EXPECT_EQ(check.faults[1].column, 5);
  EXPECT_EQ(check.more, 3u);
}

// A stop requested before the call makes CheckHtml return no value instead of a partial check.
TEST(HtmlFaultsTest, AStopRequestEndsTheCheckWithoutAnAnswer) {
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(CheckHtml("<div><span></div>", stop.get_token()).has_value());
}

TEST(HtmlFaultsTest, ListsTheStyleWrittenInThePage) {
  // Style from a style element, a style attribute and an attribute inside a template are all
  // listed, in text order.
  const HtmlCheck check = Check("<style>p{}</style>中<p style=\"color:red\">x</p><template><b style='a:b'>y</b></template>");
  ASSERT_EQ(check.styles.size(), 3u);
  // Offsets count characters: the style content starts after the 7 characters of "<style>". 中 at
  // 18 counts as one character, which puts color:red at 29 rather than its byte offset 31.
  EXPECT_EQ(check.styles[0], (StyleText{StyleText::Kind::Element, 7, "p{}"}));
  EXPECT_EQ(check.styles[1], (StyleText{StyleText::Kind::Attribute, 29, "color:red"}));
  EXPECT_EQ(check.styles[2], (StyleText{StyleText::Kind::Attribute, 65, "a:b"}));
}

// Every fault lies in the text, in text order, its line and column agreeing with its place.
void ExpectSoundFaults(std::string_view text, const HtmlCheck& check) {
  // Character index at which each line begins; line n starts at line_starts[n-1].
  std::vector<std::size_t> line_starts = {0};  // in characters
  std::size_t chars = 0;
  for (const char c : text) {
    // Skips UTF-8 continuation bytes (10xxxxxx), so a multi-byte code point counts once. A lone
    // invalid lead byte such as \xFF still counts as one character.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    ++chars;
    // The next line begins at the character just after the newline.
    if (c == '\n') line_starts.push_back(chars);
  }
  std::size_t previous = 0;
  for (const SourceFault& fault : check.faults) {
    ASSERT_LE(fault.begin, fault.end);
    ASSERT_LE(fault.end, chars);
    // Faults must come in order of their start, never going back.
    ASSERT_GE(fault.begin, previous);
    previous = fault.begin;
    ASSERT_GE(fault.line, 1);
    ASSERT_LE(static_cast<std::size_t>(fault.line), line_starts.size());
    EXPECT_EQ(line_starts[fault.line - 1] + fault.column - 1, fault.begin);
    EXPECT_FALSE(fault.text.empty());
  }
}

TEST(HtmlFaultsTest, HostilePagesGiveBoundedAnswers) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<div>";
  const HtmlCheck nested = Check(deep);
  // Each of the 5000 unclosed divs must be counted exactly once, whether it is shown (up to 300)
  // or only added to more.
  EXPECT_EQ(nested.faults.size() + nested.more, 5000u);
  ExpectSoundFaults(deep, nested);

  std::string strays;
  for (int i = 0; i < 1000000; ++i) strays += "</span>";
  const HtmlCheck stray = Check(strays);
  // A million stray end tags still give exactly the default cap of 300 listed faults, with the
  // rest only counted.
  EXPECT_EQ(stray.faults.size(), 300u);
  EXPECT_GT(stray.more, 0u);
  ExpectSoundFaults(strays, stray);

  // A fixed seed makes the random page the same on every run.
  std::mt19937 random(7);
  std::string bytes(200000, '\0');
  // Roughly one byte in seven is '<'; every other byte comes from a second draw cut down to char.
  // This gives frequent tag starts among arbitrary bytes, including invalid UTF-8.
  for (char& byte : bytes) byte = static_cast<char>(random() % 7 == 0 ? '<' : random());
  ExpectSoundFaults(bytes, Check(bytes));
}

TEST(HtmlFaultsTest, FuzzCorpusChecksSoundly) {
  // OSTRIVEL_SOURCE_DIR must be defined when the test is built; it points at the source tree that
  // holds the corpus.
  const fs::path corpus = fs::path(OSTRIVEL_SOURCE_DIR) / "fuzz/corpus/source_check";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    // Binary mode keeps every byte as stored, so the character count matches what the checker
    // sees.
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    SCOPED_TRACE(entry.path().filename().string());
    ExpectSoundFaults(text, Check(text));
    ++files;
  }
  // Fails if the directory held no files, so an empty corpus cannot pass without checking
  // anything.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace ostrivel
