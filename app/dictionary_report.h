// Tools → Check Dictionaries: the check that vyrnak-cli --check makes, told in a box.
#pragma once

#include <QString>

namespace vyrnak::app {

// At most this many findings are listed; the rest are counted.
inline constexpr int MOST_LISTED_FINDINGS = 100;

struct DictionaryReport {
  bool clean = false;  // nothing wrong, and every file that exists was read
  QString text;        // printable; "No problems found." first when clean
};

// Checks remembered_words.json and common_words.json in vyrnak_dir and config.json in its
// parent: each finding as "FILE:LINE:COLUMN: error: MESSAGE", then the check's summary.
DictionaryReport check_dictionaries(const QString& vyrnak_dir);

}  // namespace vyrnak::app
