// What screen readers learn from the window beyond Qt's own: the status line's text as its
// name and value, the credit line as a link that can be pressed, and the lit words of the
// explanation as text attributes (their background and text colours) of the two boxes.
#pragma once

namespace vyrnak::app {

// Installs the window's accessible interfaces, once per process.
void install_window_accessibility();

}  // namespace vyrnak::app
