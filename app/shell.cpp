/*
 * Process-wide shutdown helpers: a counter that, while above zero, tells event handlers not to
 * run; one stored release callback; and ways to end the process. EndProgram and FatalError both
 * raise the hold first, run the release at most once, then exit without unwinding.
 */
#include "app/shell.h"

#include <gtkmm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "codepage/codepage.h"
#include "fileio/program_folder.h"

namespace ostrivel {
namespace {
int event_hold = 0;
std::function<void()>& ResourceRelease() {
  static std::function<void()> release;
  return release;
}
}  // namespace

bool EventsHeld() { return event_hold > 0; }
void RaiseEventHold() { ++event_hold; }
void LowerEventHold() { --event_hold; }

std::string ProgramDirectory() { return ProgramFolder(); }

void ChangeToProgramDirectory() {
  const std::string directory = ProgramDirectory();
  if (!directory.empty() && chdir(directory.c_str()) != 0) std::perror("chdir");
}

void SetShellResourceRelease(std::function<void()> release) { ResourceRelease() = std::move(release); }

void EndProgram(int exit_code) {
  RaiseEventHold();  // never lowered again: no handler runs from here on
  // std::exchange empties the slot before the call, so a second EndProgram does not release again.
  if (auto release = std::exchange(ResourceRelease(), {})) release();
  std::fflush(nullptr);
  // _exit skips stdio cleanup, hence the flush above; -1 exits as 255.
  _exit(exit_code & 0xFF);
}

void FatalError(std::string_view message) {
  RaiseEventHold();
  // Without a usable display the message goes to stderr instead.
  if (gtk_init_check(nullptr, nullptr)) {
    const std::string text = codepage::Cp936ToUtf8(message);
    Gtk::MessageDialog box("运行时发生错误", /*use_markup=*/false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK,
                           /*modal=*/true);
    box.set_title("Ostrivel");
    box.set_secondary_text(text);
    box.run();
  } else {
    std::fprintf(stderr, "Ostrivel: %s\n", codepage::Cp936ToUtf8(message).c_str());
  }
  EndProgram(-1);
}

}  // namespace ostrivel
