// Ostrivel: an editor on the left, a browser engine on the right; F7 shows the source.
#include <gtkmm/application.h>

#include "app/main_window.h"
#include "app/shell.h"
#include "codepage/codepage.h"
#include "editor/open_document.h"
#include "preview/browser_pane.h"

int main() {
  using namespace ostrivel;
  ChangeToProgramDirectory();
  // Every start is a program and a window of its own, as it always was: no single instance.
  // The application object gives the desktop its id and start-up notification.
  auto application = Gtk::Application::create("org.example.Ostrivel", Gio::APPLICATION_NON_UNIQUE);
  std::unique_ptr<MainWindow> window;
  application->signal_activate().connect([&] {
    if (window) return;
    try {
      window = MainWindow::Build();
    } catch (const BuildError& error) {
      // The reasons are UTF-8 texts of the program; the box takes code page 936 text.
      FatalError(codepage::Utf8ToCp936(std::string("加载启动窗口失败：") + error.what()));
    }
    SetShellResourceRelease([&window] {
      window.reset();
      // The quick end runs no destructors of statics: the engine's data goes with the window.
      RemoveEngineDataNow();
      EndOpenLoaders();
    });
    // Closing the window ends the program: once the application has no window, it returns.
    application->add_window(*window);
  });
  // The program reads no command line.
  application->run(0, nullptr);
  window.reset();
  EndOpenLoaders();
  return 0;
}
