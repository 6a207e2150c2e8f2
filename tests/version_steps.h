// Versions just above and just below the program's own, made from the build's version so that
// no test needs editing at a release.
#pragma once

#include <string>

#include "vyrnak/version.h"

namespace vyrnak::test {

inline std::string version_text(int major, int minor, int patch) {
  return std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
}

// The next minor release.
inline std::string newer_version() { return version_text(VERSION_MAJOR, VERSION_MINOR + 1, 0); }

// The last nonzero part one lower: 2.3.0 gives 2.2.0, 2.3.1 gives 2.3.0.
inline std::string older_version() {
  static_assert(VERSION_MAJOR + VERSION_MINOR + VERSION_PATCH > 0, "no version is older");
  if (VERSION_PATCH > 0) return version_text(VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH - 1);
  if (VERSION_MINOR > 0) return version_text(VERSION_MAJOR, VERSION_MINOR - 1, VERSION_PATCH);
  return version_text(VERSION_MAJOR - 1, VERSION_MINOR, VERSION_PATCH);
}

}  // namespace vyrnak::test
