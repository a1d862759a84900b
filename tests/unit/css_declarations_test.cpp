#include "stylecheck/css_declarations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrivel {
namespace {

// "property=value@begin-end", with "!" after the value when it is important and "?cond" for
// each @supports around it.
std::vector<std::string> Read(std::string_view css, bool declarations_only) {
  std::vector<std::string> read;
  for (const CssDeclaration& d : CssDeclarations(css, declarations_only)) {
    std::string row = d.property + "=" + d.value + (d.important ? "!" : "") + "@" + std::to_string(d.begin) + "-" +
                      std::to_string(d.end);
    for (const std::string& condition : d.supports) row += "?" + condition;
    read.push_back(row);
  }
  return read;
}

TEST(CssDeclarations, EachDeclarationWithItsPlaceAsWritten) {
  struct Case {
    const char* css;
    bool declarations_only;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"p { color: red; colr: blue }", false, {"color=red@4-14", "colr=blue@16-26"}},
      // A missing ';' makes one declaration of two, as the engine reads it.
      {"p {\n  color: red\n  background: blue;\n}", false, {"color=red\n  background: blue@6-35"}},
      {"color:yelow;COLOR : Red !important", true, {"color=yelow@0-11", "color=Red!@12-34"}},
      // Comments, strings with ';' and braces, url() with ';', and characters, not bytes.
      {"a{/*x;*/content:\"a;}b\";background:url(x;y)}", false,
       {"content=\"a;}b\"@8-22", "background=url(x;y)@23-42"}},
      {"h1{font-family:\"宋体\"} h2{margin:0}", false, {"font-family=\"宋体\"@3-19", "margin=0@24-32"}},
      // Grouping rules hold rules; @supports is carried along; descriptors are no properties.
      {"@media (max-width:400px){ .a{width:1px} }", false, {"width=1px@29-38"}},
      {"@supports (display:grid) { .b { display: grid } }", false, {"display=grid@32-45?(display:grid)"}},
      {"@font-face { font-family: x; src: url(a.woff) } @page { size: A4 } p{top:0}", false, {"top=0@69-74"}},
      {"@keyframes k { from { opacity: 0 } 50% { opacity: .5 } }", false, {"opacity=0@22-32", "opacity=.5@41-52"}},
      {"@import url(a.css); @charset \"x\"; p{left:0}", false, {"left=0@36-42"}},
      // Custom properties hold anything; nested rules hold declarations of their own.
      {"p { --x: {a;b}; color: red; &:hover { color: blue } }", false, {"color=red@16-26", "color=blue@38-49"}},
      // Whatever has no colon is a declaration the engine drops; empty statements are nothing.
      {"p { colr red;; ; }", false, {"colr red=@4-12"}},
      {"} p { top: 1px }", false, {"top=1px@6-14"}},
      {"color: red; }  width: 2px", true, {"color=red@0-10", "width=2px@15-25"}},
      {"p { color: red", false, {"color=red@4-14"}},
      {"/* open comment p { color: red }", false, {}},
      {"", true, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.css, c.declarations_only), c.expected) << c.css;
}

TEST(CssDeclarations, HostileSheetsEndBounded) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "@media a{";
  deep += "p{color:red}";
  EXPECT_TRUE(CssDeclarations(deep, false).empty());  // too deep to be a page's
  std::string many;
  for (int i = 0; i < 50000; ++i) many += "a:b;";
  EXPECT_EQ(CssDeclarations(many, true, 100).size(), 100u);
  const std::string bytes("\xFF\x80{\0:\xC0;\"\\", 11);
  EXPECT_NO_THROW(CssDeclarations(bytes, false));
  EXPECT_NO_THROW(CssDeclarations(bytes, true));
}

}  // namespace
}  // namespace ostrivel
