"""Links the pane does not show itself go to the desktop's default handler when clicked."""

import harness
from harness import OstrivelTestCase, UriRecorder, wait_for, SUFFIX, HELP_CAPTION

LINK_BLUE = "#0000ee"  # the engine's colour for a link not yet visited


def rows(points, gap=4):
    """Groups points into bands of rows, top to bottom."""
    bands = []
    for point in sorted(points, key=lambda p: p[1]):
        if bands and point[1] - bands[-1][-1][1] <= gap:
            bands[-1].append(point)
        else:
            bands.append([point])
    return bands


class LinkTest(OstrivelTestCase):
    def test_clicked_mail_and_new_window_links_go_to_the_desktop_one_each(self):
        app = harness.Ostrivel(self.x)
        self.addCleanup(app.close)
        recorder = UriRecorder(app)
        app.wait_for_window()
        app.wait_for_title(HELP_CAPTION)

        # The help page's two links, one above the other, drawn in link blue in the right half.
        left, top, width, height = app.geometry()
        bands = wait_for(lambda: (lambda found: found if len(found) == 2 else None)(
            rows(app.points_of_colour(LINK_BLUE, left + width // 2, top, width // 2, height))), "the two help links")
        expected = []
        for band, uri in zip(bands, ["mailto:feedback@ostrivel.example.org", "https://ostrivel.example.org/"]):
            app.click(*band[len(band) // 2])
            expected.append(uri)
            wait_for(lambda: recorder.uris() == expected, f"{uri} at the desktop")
        self.assertEqual(app.title(), HELP_CAPTION)  # the pane stayed on the page

        # A page's own new-window link covering the page.
        app.click(left + width // 4, top + height // 2)  # back to the editor
        app.key("ctrl+a", "Delete")
        app.type("<title>links</title><a href='https://ostrivel.example.org/new' target='_blank' "
                 "style='position:fixed;left:0;top:0;width:100%;height:100%'>x</a>")
        app.key("F7")
        app.wait_for_title("links" + SUFFIX)
        app.click(left + 3 * width // 4, top + height // 2)
        expected.append("https://ostrivel.example.org/new")
        wait_for(lambda: recorder.uris() == expected, "the new-window link at the desktop")
        self.assertEqual(app.title(), "links" + SUFFIX)


if __name__ == "__main__":
    harness.main()
