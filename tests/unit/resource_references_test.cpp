/*
 * Tests ResourceReferences, which finds the addresses that tags in a page load (src, href, poster,
 * data) with their line, column and span. It skips comments, script and style text, title text and
 * empty values, and it stops at a count limit on hostile input.
 */
#include "pagemap/resource_references.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrivel {
namespace {

// "address@line:column+length"
std::vector<std::string> Read(std::string_view text) {
  std::vector<std::string> read;
  for (const ResourceReference& r : ResourceReferences(text))
    read.push_back(r.address + "@" + std::to_string(r.line) + ":" + std::to_string(r.column) + "+" +
                   std::to_string(r.end - r.begin));
  return read;
}

TEST(ResourceReferences, TheAddressesAsWrittenWithTheirPlaces) {
  const struct {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"<script src=\"vedor/b.js\"></script>", {"vedor/b.js@1:14+10"}},
      {"<p>\n  <IMG SRC='图/a.png' alt=x><link rel=stylesheet href=css/s.css>", {"图/a.png@2:13+7", "css/s.css@2:54+9"}},
      {"<video poster = \"p.jpg\"><object data=o.svg></object>", {"p.jpg@1:18+5", "o.svg@1:38+5"}},
      // Comments, and the text of script and style, hold no tags; empty values ask for nothing.
      {"<!-- <img src=no.png> --><script>var s = '<img src=no.png>'</script><style>/* <a href=no> */</style>"
       "<a href=''>x</a><a href=yes.html>", {"yes.html@1:125+8"}},
      {"<title><img src=no.png></title><img data-src=lazy.png src=real.png>", {"real.png@1:59+8"}},
      {"<img src=\"open", {"open@1:11+4"}},
      {"a < b <3 <img", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.text), c.expected) << c.text;
}

TEST(ResourceReferences, HostileTextsEndBounded) {
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "<img src=a>";
  // The second argument caps the result, so 10000 tags give exactly 100 references.
  EXPECT_EQ(ResourceReferences(many, 100).size(), 100u);
  // A hundred thousand '<' with no tag name yield no reference.
  EXPECT_TRUE(ResourceReferences(std::string(100000, '<')).empty());
  // The explicit length of 12 keeps the NUL byte and the two non-UTF-8 bytes inside the string.
  EXPECT_NO_THROW(ResourceReferences(std::string("<a href=\0\xFF\x80>", 12)));
}

}  // namespace
}  // namespace ostrivel
