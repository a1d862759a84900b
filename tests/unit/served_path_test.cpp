#include "preview/served_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ostrivel {
namespace {

struct PathCase {
  const char* address_path;
  std::variant<std::string, Refusal> expected;
};

TEST(ServedPathTest, AddressPathsLeadBeneathTheRootOrAreRefused) {
  const PathCase cases[] = {
      {"/index.html", std::string("index.html")},
      {"/img/pic.png", std::string("img/pic.png")},
      {"/a//./b/../c.css", std::string("a/c.css")},
      {"/%E4%B8%AD%E6%96%87.png", std::string("\xE4\xB8\xAD\xE6\x96\x87.png")},
      {"/a%20b", std::string("a b")},
      {"/", std::string("")},
      {"/img/..", std::string("")},
      {"/..", Refusal::kOutsideRoot},
      {"/../etc/passwd", Refusal::kOutsideRoot},
      {"/a/../../etc/passwd", Refusal::kOutsideRoot},
      {"/%2e%2e/etc/passwd", Refusal::kOutsideRoot},
      {"/%2E%2E/%2e%2E/x", Refusal::kOutsideRoot},
      {"/..%2fetc%2fpasswd", Refusal::kEncodedSeparator},
      {"/a%2Fb", Refusal::kEncodedSeparator},
      {"/a%00.png", Refusal::kEncodedSeparator},
      {"/a%2", Refusal::kMalformedAddress},
      {"/a%zz", Refusal::kMalformedAddress},
      {"relative", Refusal::kMalformedAddress},
  };
  for (const PathCase& c : cases) EXPECT_EQ(RelativePathForAddress(c.address_path), c.expected) << c.address_path;
}

TEST(ServedPathTest, AddressesGiveHostAndPathWithoutQueryOrFragment) {
  const auto address = ParsePreviewAddress("ostrivel-file://0a1b/img/a.png?x=1#top");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->host, "0a1b");
  EXPECT_EQ(address->path, "/img/a.png");
  EXPECT_EQ(ParsePreviewAddress("OSTRIVEL-FILE://h")->path, "/");
  for (const char* bad : {"ostrivel-file:///etc/passwd", "ostrivel-file:/etc/passwd", "file:///etc/passwd",
                          "ostrivel-files://h/x", "ostrivel-file"})
    EXPECT_FALSE(ParsePreviewAddress(bad)) << bad;
}

TEST(ServedPathTest, OnlyTheSitesOwnPagesMayAsk) {
  EXPECT_TRUE(IsOwnOrigin(std::nullopt, "0a1b"));
  EXPECT_TRUE(IsOwnOrigin("ostrivel-file://0a1b", "0a1b"));
  for (const char* foreign : {"http://127.0.0.1:8000", "https://example.org", "null", "ostrivel-file://0a1c",
                              "ostrivel-file://0a1b.evil", "file://", ""})
    EXPECT_FALSE(IsOwnOrigin(std::string(foreign), "0a1b")) << foreign;
}

TEST(ServedPathTest, PreviewFileNamesAreHexadecimalTmpNames) {
  for (const char* name : {"0.tmp", "1a2b.tmp", "ffffffff.tmp"}) EXPECT_TRUE(IsPreviewFileName(name)) << name;
  for (const char* name : {".tmp", "1A2B.tmp", "123456789.tmp", "1a2b.tmp.bak", "index.html", "g1.tmp"})
    EXPECT_FALSE(IsPreviewFileName(name)) << name;
}

}  // namespace
}  // namespace ostrivel
