// How the desktop knows the program: the name of its desktop entry, which docks and task bars
// match its windows with, and its icon, built in so the window has it wherever it runs from.
#pragma once

#include <QIcon>

namespace vyrnak::app {

// The desktop entry is DESKTOP_FILE_NAME + ".desktop"; its Icon is DESKTOP_FILE_NAME too.
inline constexpr char DESKTOP_FILE_NAME[] = "org.example.vyrnak.translator";
// The application name, which the X11 window class is made of (StartupWMClass of the entry).
inline constexpr char WINDOW_CLASS[] = "vyrnak-translator";

// The icon at 48, 128 and 256 pixels.
QIcon program_icon();

// On the running application: desktop file name, application name and window icon.
void set_desktop_identity();

}  // namespace vyrnak::app
