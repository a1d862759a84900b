/*
 * Tests the decisions a preview request passes through before and after a file is opened. An
 * ostrivel-file address is split into host and path, and the path is decoded and normalised into a
 * root-relative path or a Refusal. The Origin and Accept headers decide the request's Use. A
 * folder is judged wide or not against the homes and the temporary folder. The facts about the
 * resolved file then decide refusal, embeddability and media type. Each test is a table of inputs
 * and expected results, with the input streamed into the failure message so the failing row can be
 * found.
 */
#include "pages/served_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace ostrivel {
namespace {

// expected holds either the normalised relative path or the refusal the address must get.
struct PathCase {
  const char* address_path;
  std::variant<std::string, Refusal> expected;
};

TEST(ServedPathTest, AddressPathsLeadBeneathTheRootOrAreRefused) {
  // Escapes are decoded before ".." is collapsed, so "%2e%2e" climbs out just like "..". An
  // escaped "/" or NUL is refused as kEncodedSeparator rather than turned into a separator. A
  // truncated or non-hex escape, or a path without a leading "/", is kMalformedAddress. Traced
  // example: in "/a//./b/../c.css" the empty and "." segments drop and ".." removes "b", leaving
  // "a/c.css". "/" and "/img/.." both give the empty path, the root itself.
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
  // Everything from "?" or "#" onward is dropped, the scheme matches regardless of case, and a
  // missing path becomes "/".
  const auto address = ParsePreviewAddress("ostrivel-file://0a1b/img/a.png?x=1#top");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->host, "0a1b");
  EXPECT_EQ(address->path, "/img/a.png");
  EXPECT_EQ(ParsePreviewAddress("OSTRIVEL-FILE://h")->path, "/");
  // An empty host (three slashes), a single slash, another scheme, a near-miss scheme and a bare
  // scheme all give no address.
  for (const char* bad : {"ostrivel-file:///etc/passwd", "ostrivel-file:/etc/passwd", "file:///etc/passwd",
                          "ostrivel-files://h/x", "ostrivel-file"})
    EXPECT_FALSE(ParsePreviewAddress(bad)) << bad;
}

// A request without an Origin counts as the site's own. A given Origin must be exactly the scheme
// plus this host. A longer host sharing the prefix, "null", the empty string and other schemes are
// all foreign.
TEST(ServedPathTest, OnlyTheSitesOwnPagesMayAsk) {
  EXPECT_TRUE(IsOwnOrigin(std::nullopt, "0a1b"));
  EXPECT_TRUE(IsOwnOrigin("ostrivel-file://0a1b", "0a1b"));
  for (const char* foreign : {"http://127.0.0.1:8000", "https://example.org", "null", "ostrivel-file://0a1c",
                              "ostrivel-file://0a1b.evil", "file://", ""})
    EXPECT_FALSE(IsOwnOrigin(std::string(foreign), "0a1b")) << foreign;
}

// Accepted names are one to eight lowercase hex digits followed by ".tmp". Nine digits, upper
// case, an extra suffix, a bare ".tmp" and the non-hex "g" are rejected.
TEST(ServedPathTest, PreviewFileNamesAreHexadecimalTmpNames) {
  for (const char* name : {"0.tmp", "1a2b.tmp", "ffffffff.tmp"}) EXPECT_TRUE(IsPreviewFileName(name)) << name;
  for (const char* name : {".tmp", "1A2B.tmp", "123456789.tmp", "1a2b.tmp.bak", "index.html", "g1.tmp"})
    EXPECT_FALSE(IsPreviewFileName(name)) << name;
}

// Wide in this table are "/", the single-segment folders, each home, the folder directly above a
// home, the temporary folder given as third argument, and the empty string. Matching goes by whole
// segments, so "/home/anna" is not "/home/ana". Folders below a home or below the temporary folder
// are not wide.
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

// address is the relative path asked for, real is where it resolved, and links is the file's
// hard-link count.
TEST(ServedPathTest, HiddenNamesWideRootsLinkCountsAndWebTypesDecideWhatIsServed) {
  struct Case {
    const char* address;
    const char* real;
    bool wide_root;
    unsigned long links;
    Use use;
    std::optional<Refusal> expected;
  };
  constexpr auto kPage = Use::kPage;
  constexpr auto kEmbed = Use::kEmbedded;
  constexpr auto kRead = Use::kScriptRead;
  // Hidden segments are looked for in both the asked and the resolved path, so "key.txt" resolving
  // into .ssh is refused, while "x.v1" shows that a dot inside a name does not hide it. Under a
  // wide root, both paths must name a file directly in the root. "pic.png" resolving to
  // img/pic.png is kBesideOnly even for a page.
  const Case cases[] = {
      // an ordinary project folder
      {"data.json", "data.json", false, 1, kRead, std::nullopt},
      {"img/Pic.PNG", "img/Pic.PNG", false, 1, kRead, std::nullopt},
      {"fonts/a.woff2", "fonts/a.woff2", false, 1, kEmbed, std::nullopt},
      {"sub/page.htm", "sub/page.htm", false, 1, kPage, std::nullopt},
      // nothing hidden, whoever asks and however a link names it
      {".ssh/id_rsa", ".ssh/id_rsa", false, 1, kPage, Refusal::kHidden},
      {".git/config", ".git/config", false, 1, kRead, Refusal::kHidden},
      {"a/.env", "a/.env", false, 1, kEmbed, Refusal::kHidden},
      {".htaccess", ".htaccess", false, 1, kPage, Refusal::kHidden},
      {"key.txt", ".ssh/key.txt", false, 1, kPage, Refusal::kHidden},
      {"x.v1/data.json", "x.v1/data.json", false, 1, kRead, std::nullopt},
      // a wide root serves only what lies beside the document
      {"data.json", "data.json", true, 1, kRead, std::nullopt},
      {"pic.png", "pic.png", true, 1, kEmbed, std::nullopt},
      {"Documents/bank.csv", "Documents/bank.csv", true, 1, kRead, Refusal::kBesideOnly},
      {"img/pic.png", "img/pic.png", true, 1, kEmbed, Refusal::kBesideOnly},
      {"pic.png", "img/pic.png", true, 1, kPage, Refusal::kBesideOnly},
  };
  for (const Case& c : cases) {
    const ServedFileFacts facts{c.address, c.real, c.wide_root, c.links, c.use};
    EXPECT_EQ(RefusalForServing(facts), c.expected) << c.address << " -> " << c.real;
  }
  // Only a segment that starts with a dot and is not "." or ".." counts. ".." is not collapsed
  // first, so "a/../.env" still holds the hidden ".env".
  for (const char* path : {"./a/../b.png", "a..b/c", "a/b."}) EXPECT_FALSE(HasHiddenSegment(path)) << path;
  for (const char* path : {"./.git", "a/../.env", "a/.b/c"}) EXPECT_TRUE(HasHiddenSegment(path)) << path;
}

// Files beside a page that are not what a page publishes, or that have a second hard link
// (which may lead anywhere), are never taken into the page, whoever asks: only a page of
// their own, the one a clicked link goes to, gets them.
TEST(ServedPathTest, OnlyWebFilesWithOneLinkAreTakenIntoAPage) {
  struct File {
    const char* address;
    const char* real;
    unsigned long links;
    bool embeddable;
  };
  // Embeddable needs a web extension on the resolved name and a link count of 1. "lib.js" stays
  // embeddable because vendor/lib.js keeps the extension. "data.json" resolving to "secret.key"
  // loses it. Any count above 1 rules a file out whatever its name.
  const File files[] = {
      {"app.js", "app.js", 1, true},
      {"style.css", "style.css", 1, true},
      {"img/Pic.PNG", "img/Pic.PNG", 1, true},
      {"fonts/a.woff2", "fonts/a.woff2", 1, true},
      {"notes.txt", "notes.txt", 1, true},
      {"lib.js", "vendor/lib.js", 1, true},
      {"cred.env", "cred.env", 1, false},
      {"wallet", "wallet", 1, false},
      {"keys.dat", "keys.dat", 1, false},
      {"Makefile", "Makefile", 1, false},
      {"data.json", "secret.key", 1, false},
      {"hard.js", "hard.js", 2, false},
      {"linked.png", "linked.png", 3, false},
  };
  // For every row a page request is never refused. Only the non-embeddable rows are refused for
  // the other two uses, each with its own reason, and expected stays nullopt otherwise.
  for (const File& file : files) {
    for (const Use use : {Use::kPage, Use::kEmbedded, Use::kScriptRead}) {
      const ServedFileFacts facts{file.address, file.real, false, file.links, use};
      std::optional<Refusal> expected;
      if (!file.embeddable && use == Use::kEmbedded) expected = Refusal::kOnlyAsPage;
      if (!file.embeddable && use == Use::kScriptRead) expected = Refusal::kNotForScripts;
      EXPECT_EQ(RefusalForServing(facts), expected) << file.address << " use " << static_cast<int>(use);
      EXPECT_EQ(MayBeEmbedded(facts), file.embeddable) << file.address;
    }
  }
}

TEST(ServedPathTest, TheEngineSaysWhoAsksThroughOriginAndAccept) {
  const std::tuple<bool, const char*, Use> cases[] = {
      {false, "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", Use::kPage},
      {false, "*/*", Use::kEmbedded},
      {false, "text/css,*/*;q=0.1", Use::kEmbedded},
      {false, "image/webp,image/avif,video/*;q=0.8,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5", Use::kEmbedded},
      {false, "", Use::kEmbedded},
      {true, "*/*", Use::kScriptRead},
      {true, "text/html,application/xhtml+xml", Use::kScriptRead},
  };
  for (const auto& [origin, accept, use] : cases) EXPECT_EQ(UseOfRequest(origin, accept), use) << accept;
}

// The extension matches regardless of case (".MJS", ".PNG"). No extension, an unknown or compound
// one, and a name that is only ".js" all fall back to text/plain.
TEST(ServedPathTest, FilesAreServedAsTheTypeOfTheirExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"app.js", "text/javascript"},      {"lib/mod.MJS", "text/javascript"}, {"style.css", "text/css"},
      {"index.html", "text/html"},        {"data.json", "application/json"},   {"pic.PNG", "image/png"},
      {"logo.svg", "image/svg+xml"},      {"a.woff2", "font/woff2"},           {"clip.webm", "video/webm"},
      {"code.wasm", "application/wasm"},  {"notes.txt", "text/plain"},         {"cred.env", "text/plain"},
      {"wallet", "text/plain"},           {"keys.dat", "text/plain"},          {"archive.tar.gz", "text/plain"},
      {".js", "text/plain"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(MediaTypeForName(name), type) << name;
}

}  // namespace
}  // namespace ostrivel
