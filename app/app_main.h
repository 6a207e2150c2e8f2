// The desktop program's start: the translation store, the log, the main window, the event loop.
#pragma once

#include <functional>
#include <memory>

namespace vyrnak {
class RuleStore;
}

namespace vyrnak::app {

class Desktop;

// Returns the program's exit status. Development options (not for users): --demo-text TEXT
// fills the input box and runs "English → Vyrnak (Both)"; --screenshot FILE.png saves an
// image of the window and quits; --exit-when-shown prints "shown" once the window is painted
// and quits (start-up benchmark); --exit-when-ready prints "shown" and, once the translation
// store is ready, "ready", and quits after both. Message boxes go through desktop (default: the
// real one). load_store builds the translation store (default: the process's own; tests make
// it fail).
int run_app(int argc, char** argv, Desktop* desktop = nullptr,
            std::function<std::shared_ptr<const RuleStore>()> load_store = {});

}  // namespace vyrnak::app
