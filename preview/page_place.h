// Where the reader is in the page: remembered from the tested page and given to the next
// test, so that a person tuning the end of a long page is not thrown back to its top at every
// test. No window needed: the browser pane feeds it and injects the script it writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrivel {

// What makes the pane show a page.
enum class PageOrigin {
  Start,      // the instructions page, or a page the pane was created with
  Test,       // the editor's text, on F7
  QuietTest,  // the editor's text, tested by itself while the user types
  Notice,     // the program's message in place of a page
};

// A scroll offset in the page's CSS pixels.
struct ScrollPlace {
  double x = 0;
  double y = 0;
  bool operator==(const ScrollPlace&) const = default;
};

class PagePlace {
 public:
  // A load the program starts (a page reached by a link is the engine's, and starts at the
  // top as in a browser): the place the new page opens at; nothing means its top.
  std::optional<ScrollPlace> PlaceForLoad(PageOrigin origin) const;

  // The program shows a page at `uri`: from now on only that page reports the place.
  void LoadStarted(PageOrigin origin, std::string uri);

  // The page at `uri` says where the reader is (or, while it still holds the place it was
  // given, that place). Reports of other pages are ignored, and so are impossible values.
  void PlaceReported(std::string_view uri, ScrollPlace place);

  std::optional<ScrollPlace> Remembered() const { return remembered_; }

  // Whether the page shown now is one whose reports are taken (a tested page).
  bool TakesReports() const { return !reporting_uri_.empty(); }

 private:
  std::optional<ScrollPlace> remembered_;  // the reader's place in the last tested page
  std::string reporting_uri_;              // the tested page shown last; empty: none
};

// The script run at the start of every top-level page, in a script world of the program's own
// (the page's scripts neither see nor change it). In the page at `uri` it reports the reader's
// place through the message handler `handler`, and, when `place` is given, scrolls there,
// clamped to the page, again whenever the page grows, until the reader scrolls or presses a
// key or button, the page asks for a fragment or scrolls itself.
std::string PagePlaceScript(std::string_view uri, std::optional<ScrollPlace> place, std::string_view handler);

}  // namespace ostrivel
