"""What helps the eye in the editor, as a person sees it on the screen: Ctrl+F tints the
matches of the word typed, and Ctrl+? shows the window that lists the keys."""

import harness
from harness import OstrivelTestCase, wait_for

EDITOR_BACKGROUND = "#ffaaff"
KEYS_TITLE = "快捷键"


class EditorAidsTest(OstrivelTestCase):
    def background_points(self, app, box):
        return len(app.points_of_colour(EDITOR_BACKGROUND, *box))

    def test_typing_a_word_into_ctrl_f_tints_its_matches(self):
        app = self.start_and_wait_for_help_page()
        left, top, width, _ = app.geometry()
        # The start page's lines </head> to </body>, at the editor's left: below the find bar.
        box = (left + 2, top + 80, width // 4, 120)
        app.key("ctrl+f")
        before = wait_for(lambda: self.background_points(app, box), "the editor's background")
        app.type("body")
        # Two matches, each a few hundred points of tint where the background was.
        wait_for(lambda: self.background_points(app, box) < before - 200, "the matches to be tinted")

    def test_ctrl_question_mark_shows_the_keys_and_escape_hides_them(self):
        app = self.start_and_wait_for_help_page()
        app.key("ctrl+question")
        guide = app.wait_for_dialog(KEYS_TITLE)
        app.key_to(guide, "Escape")
        app.wait_for_dialog_gone(KEYS_TITLE)
        app.key("ctrl+F1")
        app.wait_for_dialog(KEYS_TITLE)


if __name__ == "__main__":
    harness.main()
