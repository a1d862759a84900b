#include "preview/served_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

TEST(ServedPathTest, WideRootsAreTheFileSystemsTopHomesAndTheTemporaryFolder) {
  const std::vector<std::string> homes = {"/home/ana", "/srv/users/ana"};
  const std::pair<const char*, bool> cases[] = {
      {"/", true},           {"/home", true},          {"/root", true},         {"/etc", true},
      {"/usr", true},        {"/var", true},           {"/tmp", true},          {"/home/ana", true},
      {"/srv/users", true},  {"/srv/users/ana", true}, {"/scratch/tmp", true},  {"", true},
      {"/home/ana/site", false}, {"/home/anna", false}, {"/usr/share/doc", false},
      {"/srv/users/ana/www", false}, {"/scratch/tmp/project", false},
  };
  for (const auto& [folder, wide] : cases)
    EXPECT_EQ(IsWideRoot(folder, homes, "/scratch/tmp"), wide) << folder;
}

TEST(ServedPathTest, HiddenNamesWideRootsLinkCountsAndWebTypesDecideWhatIsServed) {
  struct Case {
    const char* address;
    const char* real;
    bool wide_root;
    unsigned long links;
    Use use;
    std::optional<Refusal> expected;
  };
  constexpr auto kShown = Use::kShown;
  constexpr auto kRead = Use::kScriptRead;
  const Case cases[] = {
      // an ordinary project folder
      {"data.json", "data.json", false, 1, kRead, std::nullopt},
      {"img/Pic.PNG", "img/Pic.PNG", false, 1, kRead, std::nullopt},
      {"fonts/a.woff2", "fonts/a.woff2", false, 1, kRead, std::nullopt},
      {"sub/page.htm", "sub/page.htm", false, 1, kShown, std::nullopt},
      // nothing hidden, whoever asks and however a link names it
      {".ssh/id_rsa", ".ssh/id_rsa", false, 1, kShown, Refusal::kHidden},
      {".git/config", ".git/config", false, 1, kRead, Refusal::kHidden},
      {"a/.env", "a/.env", false, 1, kShown, Refusal::kHidden},
      {".htaccess", ".htaccess", false, 1, kShown, Refusal::kHidden},
      {"key.txt", ".ssh/key.txt", false, 1, kShown, Refusal::kHidden},
      {"x.v1/data.json", "x.v1/data.json", false, 1, kRead, std::nullopt},
      // a wide root serves only what lies beside the document
      {"data.json", "data.json", true, 1, kRead, std::nullopt},
      {"pic.png", "pic.png", true, 1, kShown, std::nullopt},
      {"Documents/bank.csv", "Documents/bank.csv", true, 1, kRead, Refusal::kBesideOnly},
      {"img/pic.png", "img/pic.png", true, 1, kShown, Refusal::kBesideOnly},
      {"pic.png", "img/pic.png", true, 1, kShown, Refusal::kBesideOnly},
      // script reads: web files with a single link only; showing them stays possible
      {"id_rsa", "id_rsa", false, 1, kRead, Refusal::kNotForScripts},
      {"notes.conf", "notes.conf", false, 1, kRead, Refusal::kNotForScripts},
      {"Makefile", "Makefile", false, 1, kRead, Refusal::kNotForScripts},
      {"data.json", "secret.key", false, 1, kRead, Refusal::kNotForScripts},
      {"linked.txt", "linked.txt", false, 2, kRead, Refusal::kNotForScripts},
      {"linked.png", "linked.png", false, 3, kShown, std::nullopt},
      {"notes.conf", "notes.conf", false, 1, kShown, std::nullopt},
  };
  for (const Case& c : cases) {
    const ServedFileFacts facts{c.address, c.real, c.wide_root, c.links, c.use};
    EXPECT_EQ(RefusalForServing(facts), c.expected) << c.address << " -> " << c.real;
  }
  for (const char* path : {"./a/../b.png", "a..b/c", "a/b."}) EXPECT_FALSE(HasHiddenSegment(path)) << path;
  for (const char* path : {"./.git", "a/../.env", "a/.b/c"}) EXPECT_TRUE(HasHiddenSegment(path)) << path;
  EXPECT_FALSE(ScriptsMayRead({"linked.png", "linked.png", false, 2, kShown}));
  EXPECT_FALSE(ScriptsMayRead({"notes.conf", "notes.conf", false, 1, kShown}));
  EXPECT_TRUE(ScriptsMayRead({"a/b.svg", "a/b.svg", false, 1, kShown}));
}

}  // namespace
}  // namespace ostrivel
