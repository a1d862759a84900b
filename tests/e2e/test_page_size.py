"""The size the page is laid out at, as a person sets it: Ctrl+Shift+M, a width typed into the
bar over the page, the page's own scripts and media queries seeing exactly that width, and the
width back after a restart."""

import os
import shutil
import tempfile

import harness
from harness import OstrivelTestCase, SUFFIX

PAGE = ("<title>?</title><style>@media (max-width: 400px) { body { background: #00ff00 } }</style>\n"
        "<script>function say() { document.title = 'w' + innerWidth + "
        "(matchMedia('(max-width: 400px)').matches ? ' narrow' : ' wide') }\n"
        "say(); addEventListener('resize', say)</script>\n")


class PageSizeTest(OstrivelTestCase):
    def test_a_typed_width_is_the_pages_and_comes_back_after_a_restart(self):
        config = tempfile.mkdtemp(prefix="ostrivel-e2e-config-")
        self.addCleanup(shutil.rmtree, config, True)
        app = self.start_and_wait_for_help_page(env={"XDG_CONFIG_HOME": config})
        app.key("ctrl+a", "Delete")
        app.paste(PAGE)
        app.key("F7")
        app.key("ctrl+shift+m")  # the bar, with the keyboard in its width box
        app.type("390")
        app.key("Return")
        app.wait_for_title("w390 narrow" + SUFFIX)
        app.key("ctrl+a")
        app.type("1920")
        app.key("Return")
        app.wait_for_title("w1920 wide" + SUFFIX)
        app.key("ctrl+q")
        self.assertEqual(app.wait_for_exit(), 0)

        app = self.start_and_wait_for_help_page(env={"XDG_CONFIG_HOME": config})
        app.key("ctrl+a", "Delete")
        app.paste(PAGE)
        app.key("F7")
        app.wait_for_title("w1920 wide" + SUFFIX)


if __name__ == "__main__":
    harness.main()
