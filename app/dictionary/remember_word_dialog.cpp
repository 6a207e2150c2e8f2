/*
 * Adds or changes one dictionary entry in a small form, showing its runes and findings while it is
 * typed. Both the preview and the final save take the chosen place to a file and table, read that
 * file from disk and put the entry into its tables in memory. The preview then checks the result
 * and writes nothing; accepting writes it and closes the dialog only once the save has succeeded.
 */
#include "dictionary/remember_word_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

#include "dictionary/dictionary_file.h"
#include "vyrnak/printable.h"
#include "vyrnak/runedata.h"
#include "vyrnak/text.h"

namespace vyrnak::app {
namespace {

// Where an entry goes: file, kind and table must fit together, so target_of builds all three from
// one choice.
struct Target {
  std::string path;
  CheckedKind kind;
  TableName table;
};

// The file's tables with the entry put in: an entry of the same lower-case form takes the new
// value in its place, else the entry goes at the end.
struct WithEntry {
  // Kept beside the edited tables because checking and writing both need the file as it was read.
  DictionaryFile file;
  std::vector<EditedEntry> phrases;
  std::vector<EditedEntry> words;
};

WithEntry with_entry(const Target& target, const std::string& key, const std::string& value) {
  WithEntry out{read_dictionary_file(target.path, target.kind), {}, {}};
  for (const TableEntry& entry : out.file.check.phrases)
    out.phrases.push_back({entry.key, entry.value});
  for (const TableEntry& entry : out.file.check.words)
    out.words.push_back({entry.key, entry.value});
  auto& table = target.table == TableName::phrases ? out.phrases : out.words;
  const std::string lower = text::to_lower(key);
  bool replaced = false;
  for (EditedEntry& entry : table) {
    // There is no early exit, so every entry of this form gets the value. The stored key keeps its
    // spelling: with "Stone" in the table, "stone" changes the value of "Stone" and adds no row.
    if (text::to_lower(entry.key) == lower) {
      entry.value = value;
      replaced = true;
    }
  }
  if (!replaced) table.push_back({key, value});
  return out;
}

}  // namespace

RememberWordDialog::RememberWordDialog(const QString& english, const QString& roman,
                                       std::string remembered_path, std::string common_path,
                                       QWidget* parent)
    : QDialog(parent),
      remembered_path_(std::move(remembered_path)),
      common_path_(std::move(common_path)) {
  setWindowTitle(QStringLiteral("Remember This Word"));
  warn = [this](const QString& title, const QString& text) {
    QMessageBox::warning(this, title, text);
  };
  auto* form = new QFormLayout(this);
  english_ = new QLineEdit(english.trimmed(), this);
  roman_ = new QLineEdit(roman, this);
  runes_ = new QLabel(this);
  runes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  place_ = new QComboBox(this);
  // The item order must match the place values of the class, as the index of the box is passed
  // straight to target_of.
  place_->addItems({QStringLiteral("remembered word"), QStringLiteral("remembered phrase"),
                    QStringLiteral("common word")});
  // A space inside the English text suggests a phrase: "old stone" starts as one, while " stone "
  // was trimmed above and starts as a word.
  place_->setCurrentIndex(english_->text().contains(QLatin1Char(' ')) ? remembered_phrase
                                                                      : remembered_word);
  findings_ = new QLabel(this);
  findings_->setWordWrap(true);
  form->addRow(QStringLiteral("&English:"), english_);
  form->addRow(QStringLiteral("&Vyrnak Roman:"), roman_);
  form->addRow(QStringLiteral("Runes:"), runes_);
  form->addRow(QStringLiteral("&Keep it as:"), place_);
  form->addRow(QStringLiteral("Findings:"), findings_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &RememberWordDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &RememberWordDialog::reject);
  // Connected after the fields are filled, so the constructor does not run the preview for each of
  // them; the call at its end runs it once.
  connect(english_, &QLineEdit::textChanged, this, &RememberWordDialog::update_preview);
  connect(roman_, &QLineEdit::textChanged, this, &RememberWordDialog::update_preview);
  connect(place_, &QComboBox::currentIndexChanged, this, &RememberWordDialog::update_preview);
  roman_->setFocus();
  roman_->selectAll();
  update_preview();
}

namespace {

Target target_of(int place, const std::string& remembered, const std::string& common) {
  switch (place) {
    case RememberWordDialog::remembered_phrase:
      return {remembered, CheckedKind::remembered_words, TableName::phrases};
    case RememberWordDialog::common_word:
      return {common, CheckedKind::common_words, TableName::words};
    // Also takes an index of -1, which a combo box gives when nothing is chosen.
    default: return {remembered, CheckedKind::remembered_words, TableName::words};
  }
}

}  // namespace

void RememberWordDialog::update_preview() {
  const std::string key = english_->text().trimmed().toStdString();
  const std::string value = roman_->text().toStdString();
  // Set before the file is looked at, so the runes stay current even when the file turns out to be
  // broken.
  runes_->setText(QString::fromStdString(roman_to_runes_block(value)));
  const Target target = target_of(place_->currentIndex(), remembered_path_, common_path_);
  WithEntry edited = with_entry(target, key, value);
  if (edited.file.broken) {
    findings_->setText(
        QStringLiteral("The file cannot be read as a dictionary; open "
                       "Tools → Dictionary… to repair it."));
    ok_->setEnabled(false);
    return;
  }
  FileCheck remembered;
  // Common words are checked against the remembered ones, so that file is read as well; for the
  // other places this check stays empty.
  if (target.kind == CheckedKind::common_words)
    remembered = read_dictionary_file(remembered_path_, CheckedKind::remembered_words).check;
  const EditedCheck checked =
      check_edited(edited.file, edited.phrases, edited.words, &remembered, remembered_path_);
  const auto places = places_of(checked.text, checked.check);
  const std::string lower = text::to_lower(key);
  QStringList shown;
  // The check covers the whole file, but only findings placed on this entry, in the table chosen,
  // are shown.
  for (std::size_t i = 0; i < places.size(); ++i)
    if (places[i].table == target.table && places[i].lower == lower)
      shown << QString::fromStdString(checked.check.findings[i].message);
  findings_->setText(shown.isEmpty() ? QStringLiteral("none") : shown.join(QLatin1Char('\n')));
  // Findings do not block the entry, only an empty key does. This also turns the button on again
  // after a switch away from a broken file.
  ok_->setEnabled(!key.empty());
}

void RememberWordDialog::accept() {
  const std::string key = english_->text().trimmed().toStdString();
  if (key.empty()) return;
  const Target target = target_of(place_->currentIndex(), remembered_path_, common_path_);
  // Reads the file again rather than reusing the preview's copy, so entries saved elsewhere in the
  // meantime are kept.
  WithEntry edited = with_entry(target, key, roman_->text().toStdString());
  const std::string text =
      write_dictionary(target.kind, edited.file.original, edited.phrases, edited.words);
  // With false, a file that changed since the read just above is not written over; the user gets
  // the message instead.
  const SaveResult result = save_dictionary_file(edited.file, text, false);
  if (result.outcome != SaveOutcome::saved) {
    warn(QStringLiteral("Remember This Word"),
         QStringLiteral("The word was not kept; the file is as it was.\n\n%1")
             .arg(QString::fromStdString(printable_keeping_lines(result.message))));
    // The dialog stays open with the text still in it, so the user can try again or choose another
    // place.
    return;
  }
  QDialog::accept();
}

}  // namespace vyrnak::app
