/*
 * Exercises PagePolicy on a clock that the fixture moves by hand, and checks which program
 * launches, downloads and dialogs a page gets. A launch or a download needs a click recorded by
 * RecordUserClick within kClickLifetime, and each click is spent by one grant. After a cancelled
 * or answered dialog, further requests are refused until a whole kDialogBackOff passes with no
 * request. In silent mode every dialog is refused, and a page that asks DialogFlood::kMaxDialogs
 * times within DialogFlood::kWindow is marked stop_page. NewPage clears clicks, the back-off and a
 * stop.
 */
#include "preview/page_policy.h"

#include <gtest/gtest.h>

namespace ostrivel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The policy under test, on a clock the test moves by hand.
class PagePolicyTest : public ::testing::Test {
 protected:
  // The fixture's time. Tests move it with +=, and the lambda below reads it on each call, so a
  // change takes effect at once.
  Clock::time_point now_ = Clock::time_point(100s);
  PagePolicy policy_{[this] { return now_; }};
};

// A request that looks like a link click in every field; whether it may launch still depends on a
// click recorded through RecordUserClick.
constexpr LaunchRequest kClickedLink{.user_gesture = true, .mouse_button = 1};

TEST_F(PagePolicyTest, NothingTheUserDidNotClickForStartsAProgram) {
  const struct {
    const char* what;
    LaunchRequest request;
  } attacks[] = {
      {"a script, a timer, a frame or a meta refresh", {}},
      {"a form sent from a click", {.user_gesture = true, .mouse_button = 1, .form_submission = true}},
      {"a redirect right after a click", {.user_gesture = true, .mouse_button = 1, .redirect = true}},
  };
  // Each row gets a fresh click before it and a NewPage after it, so a refusal comes from the
  // request's own fields (no gesture, a form submission, a redirect) and not from a missing or
  // spent click.
  for (const auto& attack : attacks) {
    policy_.RecordUserClick();
    EXPECT_FALSE(policy_.MayLaunch(attack.request).allowed) << attack.what;
    policy_.NewPage();
  }
  // The engine's user-action mark alone is not enough: no real click reached the pane.
  EXPECT_FALSE(policy_.MayLaunch(kClickedLink).allowed);
}

TEST_F(PagePolicyTest, EachClickStartsOneProgramAndNoMore) {
  policy_.RecordUserClick();
  EXPECT_TRUE(policy_.MayLaunch(kClickedLink).allowed);
  // The first launch spent the click, so each of the nine further gesture requests from that one
  // click is refused.
  for (int window = 2; window <= 10; ++window)  // the same click opening ten windows
    EXPECT_FALSE(policy_.MayLaunch({.user_gesture = true}).allowed) << "window " << window;
  // Two clicks allow exactly two launches: the clicks add up, and the second does not replace the
  // first.
  policy_.RecordUserClick();
  policy_.RecordUserClick();
  EXPECT_TRUE(policy_.MayLaunch(kClickedLink).allowed);
  EXPECT_TRUE(policy_.MayLaunch(kClickedLink).allowed);
  EXPECT_FALSE(policy_.MayLaunch(kClickedLink).allowed);
}

TEST_F(PagePolicyTest, AClickIsNotKeptForLaterOrForTheNextPage) {
  policy_.RecordUserClick();
  // One second past kClickLifetime, the click is too old for both a launch and a download.
  now_ += PagePolicy::kClickLifetime + 1s;
  EXPECT_FALSE(policy_.MayLaunch(kClickedLink).allowed);
  EXPECT_FALSE(policy_.MayDownload().allowed);
  policy_.RecordUserClick();
  // NewPage drops a click that was still fresh.
  policy_.NewPage();
  EXPECT_FALSE(policy_.MayLaunch(kClickedLink).allowed);
}

TEST_F(PagePolicyTest, OnlyAClickedDownloadMayAskWhereToSaveAndItUsesTheClickUp) {
  EXPECT_FALSE(policy_.MayDownload().allowed);
  policy_.RecordUserClick();
  EXPECT_TRUE(policy_.MayDownload().allowed);
  // A granted download spends the click just as a launch does, so the launch after it is refused.
  EXPECT_FALSE(policy_.MayDownload().allowed);
  EXPECT_FALSE(policy_.MayLaunch(kClickedLink).allowed);
}

TEST_F(PagePolicyTest, SilentModeDismissesEveryDialog) {
  EXPECT_FALSE(policy_.MayShowDialog(/*silent=*/true).allowed);
  EXPECT_TRUE(policy_.MayShowDialog(/*silent=*/false).allowed);
}

TEST_F(PagePolicyTest, APageAskingAgainAfterACancelIsDismissedUntilItStopsAsking) {
  ASSERT_TRUE(policy_.MayShowDialog(false).allowed);
  policy_.DialogCancelled();
  // A print loop every 300 ms: each request keeps the back-off going, however long it runs.
  for (int request = 0; request < 100; ++request) {
    now_ += 300ms;
    EXPECT_FALSE(policy_.MayShowDialog(false).allowed) << "request " << request;
  }
  // Only a whole kDialogBackOff with no request lets the next dialog through.
  now_ += PagePolicy::kDialogBackOff;  // quiet for the whole back-off
  EXPECT_TRUE(policy_.MayShowDialog(false).allowed);
  policy_.DialogCancelled();
  // NewPage clears the back-off that the cancel just started.
  policy_.NewPage();  // the next preview starts afresh
  EXPECT_TRUE(policy_.MayShowDialog(false).allowed);
}

TEST_F(PagePolicyTest, ADialogShownInThePageCountsAsAnsweredWhenThePageAsksAgain) {
  ASSERT_TRUE(policy_.MayShowDialog(false).allowed);
  policy_.DialogShownInPage();
  // The time the dialog stayed on screen does not count toward the back-off; the request that
  // follows the answer starts it.
  now_ += 60s;  // however long the user took to answer, the loop asks again at once
  EXPECT_FALSE(policy_.MayShowDialog(false).allowed);
  now_ += 1s;
  EXPECT_FALSE(policy_.MayShowDialog(false).allowed);
  now_ += PagePolicy::kDialogBackOff;
  EXPECT_TRUE(policy_.MayShowDialog(false).allowed);
}

TEST_F(PagePolicyTest, SilentModeStopsAPageAskingForDialogsWithoutEndAndNoOtherPage) {
  const struct {
    const char* what;
    int requests;
    std::chrono::milliseconds apart;
    bool stopped;
  } pages[] = {
      {"a handful of alerts at once", 5, 0ms, false},
      {"all but the last the bound allows, at once", DialogFlood::kMaxDialogs - 1, 0ms, false},
      {"an alert every tenth of a second for a minute", 600, 100ms, false},
      {"a loop answered at once", 1000, 0ms, true},
      {"as many as the bound allows, just inside its window",
       DialogFlood::kMaxDialogs, std::chrono::duration_cast<std::chrono::milliseconds>(DialogFlood::kWindow) / DialogFlood::kMaxDialogs, true},
  };
  // NewPage before each row starts the flood count at zero for every page. Silent mode refuses
  // every request, so the rows differ only in whether stop_page ever comes.
  for (const auto& page : pages) {
    policy_.NewPage();
    bool stopped = false;
    for (int request = 0; request < page.requests; ++request) {
      const PolicyVerdict verdict = policy_.MayShowDialog(/*silent=*/true);
      EXPECT_FALSE(verdict.allowed) << page.what;
      stopped = stopped || verdict.stop_page;
      now_ += page.apart;
    }
    EXPECT_EQ(stopped, page.stopped) << page.what;
  }
}

TEST_F(PagePolicyTest, AStoppedPageStaysStoppedUntilTheNextPageWhichStartsAfresh) {
  int first_stop = 0;
  // Counts the requests, all at one instant, until the first stop_page; it must come exactly at
  // request kMaxDialogs.
  for (int request = 1; request <= 100 && first_stop == 0; ++request)
    if (policy_.MayShowDialog(true).stop_page) first_stop = request;
  EXPECT_EQ(first_stop, static_cast<int>(DialogFlood::kMaxDialogs));
  now_ += 1h;  // a request that still comes through, however late
  // An hour later the page is still stopped: once set, the stop ignores the window.
  EXPECT_TRUE(policy_.MayShowDialog(true).stop_page);
  policy_.NewPage();
  // After NewPage, kMaxDialogs - 1 requests at one instant stay below the bound.
  for (std::size_t request = 1; request < DialogFlood::kMaxDialogs; ++request)
    EXPECT_FALSE(policy_.MayShowDialog(true).stop_page) << "request " << request << " of the next page";
}

TEST_F(PagePolicyTest, DialogsShownToTheUserAreNeverCountedAsALoop) {
  // Without silent mode the back-off after an answer is what holds a loop: no page is stopped.
  for (int request = 0; request < 1000; ++request) {
    const PolicyVerdict verdict = policy_.MayShowDialog(/*silent=*/false);
    EXPECT_FALSE(verdict.stop_page) << "request " << request;
    if (verdict.allowed) policy_.DialogShownInPage();
  }
}

}  // namespace
}  // namespace ostrivel
