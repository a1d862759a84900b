#include "stylecheck/style_only_change.h"

#include <gtest/gtest.h>

namespace ostrivel {
namespace {

TEST(StyleOnlyChange, OnlyAChangeInsideStyleElementsIsOne) {
  const std::string page = "<title>t</title><STYLE media=all>p{color:red}</style>\n<p>x</p><style>a{}</style>";
  const auto change = StyleOnlyChange(page, "<title>t</title><STYLE media=all>p{color:blue}</style>\n<p>x</p><style>a{}</style>");
  ASSERT_TRUE(change);
  EXPECT_EQ(change->before, (std::vector<std::string>{"p{color:red}", "a{}"}));
  EXPECT_EQ(change->after, (std::vector<std::string>{"p{color:blue}", "a{}"}));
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

}  // namespace
}  // namespace ostrivel
