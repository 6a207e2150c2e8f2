// The program's fixed identity and the program directory (the executable's folder,
// which holds config.json, LOG/, font/ and vyrnak/).
#pragma once

#include <QString>

#include "vyrnak/version.h"

namespace vyrnak::app {

inline constexpr char APP_TITLE[] = "Vyrnak Translator v" VYRNAK_VERSION_TEXT;
inline constexpr char CURRENT_VERSION[] = VYRNAK_VERSION_TEXT;  // on-demand update check
inline constexpr char APP_VERSION[] = VYRNAK_VERSION_TEXT;      // start-up update check

// The folder of the running executable (or the override), without a trailing separator.
// Works before a QCoreApplication exists.
QString program_directory();

// Tests point the program directory elsewhere; an empty text removes the override.
void set_program_directory_override(const QString& directory);

}  // namespace vyrnak::app
