/*
 * Keeps the reader's scroll offset across the program's own loads and writes the script that
 * restores and reports it. PagePlaceTracker calls PlaceForLoad before LoadStarted, so the target
 * is read from remembered_ before a Start load clears it. LoadStarted sets reporting_uri_, the
 * only page whose reports PlaceReported keeps, and each possible report overwrites remembered_.
 * The script's reports come back through the tracker into PlaceReported.
 */
#include "preview/page_place.h"

#include <cmath>
#include <cstdio>

namespace ostrivel {
namespace {

// Larger offsets are no page's: a report beyond them is a fault, not a place.
constexpr double kLargestOffset = 1e8;

// NaN and infinities fail isfinite; a missing number, which PagePlaceTracker reads as -1, fails
// the sign test, so such a report changes nothing.
bool IsPossible(ScrollPlace place) {
  return std::isfinite(place.x) && std::isfinite(place.y) && place.x >= 0 && place.y >= 0 &&
         place.x <= kLargestOffset && place.y <= kLargestOffset;
}

// A text as a JavaScript string literal: everything outside printable ASCII escaped, so
// that nothing in an address can end the literal or the script.
std::string JsString(std::string_view text) {
  std::string literal = "\"";
  for (const unsigned char c : text) {
    // Each byte is escaped on its own: a quote becomes \x22 and a byte 0xe4 becomes \xe4. The
    // buffer fits backslash, x, two digits and the terminator.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>') {
      literal += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      literal += escaped;
    }
  }
  return literal + "\"";
}

std::string JsNumber(double value) {
  char text[32];
  // Rounds to whole CSS pixels, so 1234.6 becomes 1235; offsets reaching here passed IsPossible,
  // so at most 1e8 fits the buffer.
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

}  // namespace

std::optional<ScrollPlace> PagePlace::PlaceForLoad(PageOrigin origin) const {
  switch (origin) {
    case PageOrigin::Test:
    // Only tests reopen at the remembered place; the start page and notices open at the top.
    case PageOrigin::QuietTest: return remembered_;
    case PageOrigin::Start:
    case PageOrigin::Notice: return std::nullopt;
  }
  // Reached only for a value outside the enum's names.
  return std::nullopt;
}

void PagePlace::LoadStarted(PageOrigin origin, std::string uri) {
  switch (origin) {
    case PageOrigin::Test:
    case PageOrigin::QuietTest: reporting_uri_ = std::move(uri); break;
    case PageOrigin::Start:
      // The instructions are nobody's page: the next test starts at its top.
      remembered_.reset();
      reporting_uri_.clear();
      break;
    case PageOrigin::Notice:
      // A message stands in for one page; the reader's place in the tested page stays.
      reporting_uri_.clear();
      break;
  }
}

void PagePlace::PlaceReported(std::string_view uri, ScrollPlace place) {
  // With no tested page shown, every report is dropped; the address must match exactly.
  if (reporting_uri_.empty() || uri != reporting_uri_ || !IsPossible(place)) return;
  remembered_ = place;
}

std::string PagePlaceScript(std::string_view uri, std::optional<ScrollPlace> place, std::string_view handler) {
  std::string script = "(function () {\n'use strict';\nconst page = " + JsString(uri) + ";\n";
  script += "const target = " + (place ? "{x: " + JsNumber(place->x) + ", y: " + JsNumber(place->y) + "}" : "null") + ";\n";
  script += "const handler = " + JsString(handler) + ";\n";
  // While holding, report sends the target rather than the live offset, so a page not yet tall
  // enough does not overwrite the remembered place. apply clamps: a target y of 5000 in a page
  // 3000 tall with an 800-high window scrolls to 2200.
  script += R"JS(if (location.href !== page) return;
let holding = target !== null && !location.hash;
let placed = null;
const post = (x, y) => {
  try { window.webkit.messageHandlers[handler].postMessage({uri: page, x: x, y: y}); } catch (e) {}
};
const report = () => holding ? post(target.x, target.y) : post(window.scrollX, window.scrollY);
const release = () => { holding = false; };
const apply = () => {
  if (!holding) return;
  const root = document.scrollingElement || document.documentElement;
  if (!root) return;
  const x = Math.min(target.x, Math.max(0, root.scrollWidth - window.innerWidth));
  const y = Math.min(target.y, Math.max(0, root.scrollHeight - window.innerHeight));
  if (Math.abs(window.scrollX - x) > 1 || Math.abs(window.scrollY - y) > 1) window.scrollTo({left: x, top: y, behavior: 'instant'});
  placed = {x: window.scrollX, y: window.scrollY};
};
// Any scroll that is not the one set here is the reader's or the page's own: from then on
// the page is theirs.
window.addEventListener('scroll', () => {
  if (holding && placed && (Math.abs(window.scrollX - placed.x) > 1 || Math.abs(window.scrollY - placed.y) > 1))
    release();
  report();
}, {capture: true, passive: true});
for (const type of ['wheel', 'mousedown', 'keydown', 'touchstart'])
  window.addEventListener(type, release, {capture: true, passive: true});
window.addEventListener('hashchange', release);
const watch = () => {
  apply();
  report();
  if (!holding) return;
  // Pictures, frames and fonts that arrive late make the page taller.
  const grown = new ResizeObserver(() => { if (holding) apply(); });
  grown.observe(document.documentElement);
  if (document.body) grown.observe(document.body);
};
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch); else watch();
window.addEventListener('load', () => { apply(); report(); });
})();
)JS";
  return script;
}

}  // namespace ostrivel
