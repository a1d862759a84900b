// The encoding of the editor's document where the user can see and change it: a small label at
// the editor's lower edge names a document that is not in the program's own code page 936
// ("UTF-8"), and the editor's context menu re-reads the document's bytes in the other encoding
// or chooses the encoding the next save (and test) writes.
#pragma once

#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <sigc++/connection.h>

#include <functional>
#include <vector>

#include "codepage/text_encoding.h"

namespace Gtk {
class Window;
}

namespace ostrivel {

class EditorPane;

// What the label says for a document's encoding; empty for code page 936, which is the
// program's own and goes unsaid.
std::string EncodingLabelText(const codepage::DocumentEncoding& encoding);

class EncodingSwitch {
 public:
  // `parent` gives the window a progress window of a long re-reading belongs to (may give null).
  EncodingSwitch(EditorPane& editor, std::function<Gtk::Window*()> parent);
  ~EncodingSwitch();
  EncodingSwitch(const EncodingSwitch&) = delete;
  EncodingSwitch& operator=(const EncodingSwitch&) = delete;

  // 以 GBK 重新解读 / 以 UTF-8 重新解读: the document's bytes as they would be saved now, read
  // again in `encoding`, in steps as an Open fills the editor; Ctrl+Z goes back. Nothing of the
  // bytes is lost: what is no text in the new encoding stays as its bytes. False (nothing done)
  // while an Open or another re-reading runs, or when the text is already read so.
  bool ReadAgainAs(codepage::TextEncoding encoding);
  // 另存为 UTF-8 / 另存为 GBK: the text stays as it is; the next save and test write it so.
  void WriteAs(codepage::TextEncoding encoding);

  const Gtk::Label& label() const { return label_; }

 private:
  void AddMenuItems(Gtk::Menu* menu);
  void ShowEncoding();

  EditorPane& editor_;
  std::function<Gtk::Window*()> parent_;
  Gtk::Label label_;
  std::vector<sigc::connection> connections_;
};

}  // namespace ostrivel
