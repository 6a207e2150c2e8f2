// The program's fixed identity and the program directory (the executable's folder,
// which holds config.json, LOG/, font/ and vyrnak/).
#pragma once

#include <QString>

namespace vyrnak::app {

inline constexpr char APP_TITLE[] = "Vyrnak Translator v6.1.0";
inline constexpr char CURRENT_VERSION[] = "6.1.0";  // on-demand update check
inline constexpr char APP_VERSION[] = "6.1.0";      // start-up update check

// The folder of the running executable (or the override), without a trailing separator.
// Works before a QCoreApplication exists.
QString program_directory();

// Tests point the program directory elsewhere; an empty text removes the override.
void set_program_directory_override(const QString& directory);

}  // namespace vyrnak::app
