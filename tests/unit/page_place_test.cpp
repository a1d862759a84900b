// Which pages open where the reader left the last tested one, and which start at the top.
#include "preview/page_place.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ostrivel {
namespace {

// The place the first tested load in each row is scrolled to, so any case that restores it expects
// exactly {0, 4800}, with x first and y second.
constexpr ScrollPlace kEnd{0, 4800};

struct Step {
  PageOrigin origin;
  const char* uri;
};

// One table row: the loads replayed in order, then the origin of the next load and the place
// PlaceForLoad must give for it, where nullopt means the page opens at the top.
struct LoadCase {
  const char* name;
  std::vector<Step> before;  // loads shown before, the first tested one scrolled to kEnd
  PageOrigin next;
  std::optional<ScrollPlace> expected;
};

// Lets gtest print a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class LoadRule : public ::testing::TestWithParam<LoadCase> {};

// Replays each step through LoadStarted and reports kEnd for the first tested step only. For
// example, TestAfterTest starts "help" with no report, starts "a" and reports kEnd for it, and
// then expects the next Test load to reopen at kEnd.
TEST_P(LoadRule, OpensWhereExpected) {
  PagePlace place;
  bool scrolled = false;
  for (const Step& step : GetParam().before) {
    place.LoadStarted(step.origin, step.uri);
    // Only the first Test or QuietTest step reports, so a later Start or Notice step shows whether
    // that load keeps the stored place or forgets it.
    if (!scrolled && (step.origin == PageOrigin::Test || step.origin == PageOrigin::QuietTest)) {
      place.PlaceReported(step.uri, kEnd);
      scrolled = true;
    }
  }
  EXPECT_EQ(place.PlaceForLoad(GetParam().next), GetParam().expected);
}

// The last argument names each generated test after its case's name, so every name in the table
// must be unique and a valid test name.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadRule,
    ::testing::Values(
        LoadCase{"InstructionsPage", {}, PageOrigin::Start, std::nullopt},
        LoadCase{"FirstTest", {{PageOrigin::Start, "help"}}, PageOrigin::Test, std::nullopt},
        LoadCase{"TestAfterTest", {{PageOrigin::Start, "help"}, {PageOrigin::Test, "a"}}, PageOrigin::Test, kEnd},
        LoadCase{"QuietTestAfterTest", {{PageOrigin::Test, "a"}}, PageOrigin::QuietTest, kEnd},
        LoadCase{"TestAfterQuietTest", {{PageOrigin::QuietTest, "a"}}, PageOrigin::Test, kEnd},
        LoadCase{"TestAfterANoticeKeepsTheTestedPlace", {{PageOrigin::Test, "a"}, {PageOrigin::Notice, ""}},
                 PageOrigin::Test, kEnd},
        LoadCase{"NoticeStartsAtTheTop", {{PageOrigin::Test, "a"}}, PageOrigin::Notice, std::nullopt},
        LoadCase{"InstructionsAgainForgetThePlace", {{PageOrigin::Test, "a"}, {PageOrigin::Start, "help"}},
                 PageOrigin::Test, std::nullopt},
        LoadCase{"InstructionsNeverOpenScrolled", {{PageOrigin::Test, "a"}}, PageOrigin::Start, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A report counts only when its address is that of the last tested load. After b.tmp starts, a
// late report from a.tmp (900) and one from a linked page (700) leave the stored 100, and b.tmp's
// own report then replaces it.
TEST(PlaceReports, OnlyThePageTestedLastReports) {
  PagePlace place;
  place.LoadStarted(PageOrigin::Test, "ostrivel-file://one/a.tmp");
  place.PlaceReported("ostrivel-file://one/a.tmp", {0, 100});
  place.LoadStarted(PageOrigin::Test, "ostrivel-file://two/b.tmp");
  // The page before, still reporting while the new one loads, and a page reached by a link.
  place.PlaceReported("ostrivel-file://one/a.tmp", {0, 900});
  place.PlaceReported("https://example.org/", {0, 700});
  EXPECT_EQ(place.PlaceForLoad(PageOrigin::Test), (ScrollPlace{0, 100}));
  place.PlaceReported("ostrivel-file://two/b.tmp", {10, 300});
  EXPECT_EQ(place.PlaceForLoad(PageOrigin::Test), (ScrollPlace{10, 300}));
}

// TakesReports follows the origin of the latest load: no before any load and after Start or
// Notice, yes after Test and QuietTest, and a Notice in between does not stop the next QuietTest
// from taking reports.
TEST(PlaceReports, OnlyATestedPageTakesThem) {
  PagePlace place;
  EXPECT_FALSE(place.TakesReports());
  place.LoadStarted(PageOrigin::Start, "ostrivel-file://h/help.tmp");
  EXPECT_FALSE(place.TakesReports());
  place.LoadStarted(PageOrigin::Test, "ostrivel-file://one/a.tmp");
  EXPECT_TRUE(place.TakesReports());
  place.LoadStarted(PageOrigin::Notice, "");
  EXPECT_FALSE(place.TakesReports());
  place.LoadStarted(PageOrigin::QuietTest, "ostrivel-file://two/b.tmp");
  EXPECT_TRUE(place.TakesReports());
}

TEST(PlaceReports, ImpossibleOffsetsAreIgnored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  PagePlace place;
  place.LoadStarted(PageOrigin::Test, "p");
  place.PlaceReported("p", {0, 50});
  // NaN, infinity, a negative offset and 1e300 are each dropped, so PlaceForLoad still gives the
  // earlier {0, 50}.
  for (const ScrollPlace bad : {ScrollPlace{nan, 0}, ScrollPlace{0, inf}, ScrollPlace{-1, 0}, ScrollPlace{0, 1e300}})
    place.PlaceReported("p", bad);
  EXPECT_EQ(place.PlaceForLoad(PageOrigin::Test), (ScrollPlace{0, 50}));
}

// The address carries a quote followed by a statement, a script end tag and a line break; neither
// the quote-and-statement text nor the end tag may appear in the generated script as written.
TEST(PlaceScript, AHostileAddressCannotEndTheScriptsString) {
  const std::string script = PagePlaceScript("ostrivel-file://h/a.tmp\";alert(1);//</script>\n", std::nullopt, "h");
  EXPECT_EQ(script.find("\";alert"), std::string::npos);
  EXPECT_EQ(script.find("</script>"), std::string::npos);
  // With no place given, the script's target is null, which leaves the page at the top.
  EXPECT_NE(script.find("const target = null;"), std::string::npos);
  // A given place is written as an object literal with x and y, in ScrollPlace's member order.
  EXPECT_NE(PagePlaceScript("p", ScrollPlace{0, 4800}, "h").find("{x: 0, y: 4800}"), std::string::npos);
}

}  // namespace
}  // namespace ostrivel
