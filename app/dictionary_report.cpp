/*
 * Runs the command-line dictionary check in-process, catching its output in string streams, and
 * joins it into one text: findings first, cut to a limit, then the command's messages.
 */
#include "dictionary_report.h"

#include <QStringList>

#include <sstream>
#include <string>
#include <vector>

#include "printable.h"
#include "vyrnak/cli/check_command.h"

namespace vyrnak::app {
namespace {

// Blank lines are dropped, so a line feed ending the output adds no item and the list's size can
// serve as the findings count.
QStringList lines_of(const std::string& text) {
  QStringList lines;
  for (const QString& line : QString::fromStdString(text).split(QLatin1Char('\n')))
    if (!line.isEmpty()) lines << line;
  return lines;
}

}  // namespace

DictionaryReport check_dictionaries(const QString& vyrnak_dir) {
  std::ostringstream findings;
  std::ostringstream messages;
  const std::vector<std::string> args{"--check"};
  const int status = cli::run_check(args, findings, messages, vyrnak_dir.toStdString());

  QStringList notes;
  // The command's own messages name it first; the box needs no program name.
  for (QString line : lines_of(messages.str())) {
    const QString program = QStringLiteral("vyrnak-cli: ");
    if (line.startsWith(program)) line.remove(0, program.size());
    // A line that held only the prefix is empty by now and has no first character.
    if (!line.isEmpty()) line[0] = line[0].toUpper();
    notes << line;
  }
  QStringList listed = lines_of(findings.str());
  // Taken before the cut: 250 findings give 100 lines and "150 more".
  const qsizetype found = listed.size();
  if (found > MOST_LISTED_FINDINGS) {
    listed.resize(MOST_LISTED_FINDINGS);
    listed << QStringLiteral("… and %1 more (vyrnak-cli --check lists them all)")
                  .arg(found - MOST_LISTED_FINDINGS);
  }

  DictionaryReport report;
  // A non-zero status without findings is still not clean; the text is then the notes alone.
  report.clean = status == 0 && found == 0;
  QStringList parts;
  if (report.clean) parts << QStringLiteral("No problems found.");
  if (!listed.isEmpty()) parts << listed.join(QLatin1Char('\n'));
  if (!notes.isEmpty()) parts << notes.join(QLatin1Char('\n'));
  report.text = QString::fromStdString(
      printable_keeping_lines(parts.join(QStringLiteral("\n\n")).toStdString()));
  return report;
}

}  // namespace vyrnak::app
