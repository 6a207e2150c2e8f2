// The desktop program's start: the translation store, the log, the main window, the event loop.
#pragma once

namespace vyrnak::app {

class Desktop;

// Returns the program's exit status. Development options (not for users): --demo-text TEXT
// fills the input box and runs "English → Vyrnak (Both)"; --screenshot FILE.png saves an
// image of the window and quits; --exit-when-shown prints "shown" once the window is painted
// and quits (start-up benchmark). Message boxes go through desktop (default: the real one).
int run_app(int argc, char** argv, Desktop* desktop = nullptr);

}  // namespace vyrnak::app
