"""A small window at the top left corner of the screen that offers one file for dragging, as a
file manager does: the file's URI as text/uri-list and its path as text. Run by the end-to-end
tests (drag_source.py PATH) with the system's Python and its GTK 3 bindings; it runs until it is
ended."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    path = sys.argv[1]
    uri = GLib.filename_to_uri(path, None)
    window = Gtk.Window(title="ostrivel-drag-source")
    window.set_default_size(120, 80)
    window.move(0, 0)
    button = Gtk.Button(label="file")
    targets = Gtk.TargetList.new([])
    targets.add(Gdk.Atom.intern("text/uri-list", False), 0, 0)
    targets.add_text_targets(1)
    button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    button.drag_source_set_target_list(targets)

    def give(widget, context, data, info, time):
        if info == 0:
            data.set_uris([uri])
        else:
            data.set_text(path, -1)

    button.connect("drag-data-get", give)
    window.add(button)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
