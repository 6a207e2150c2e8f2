// "Remember This Word": a small dialog that keeps one English word or phrase with its Vyrnak
// Roman in a dictionary file, with the runes and the check's findings for the new entry shown
// as it is typed.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vyrnak::app {

class RememberWordDialog : public QDialog {
  Q_OBJECT

 public:
  enum Place { remembered_word = 0, remembered_phrase = 1, common_word = 2 };

  RememberWordDialog(const QString& english, const QString& roman, std::string remembered_path,
                     std::string common_path, QWidget* parent = nullptr);

  QLineEdit* english_box() const { return english_; }
  QLineEdit* roman_box() const { return roman_; }
  QComboBox* place_box() const { return place_; }
  QLabel* runes_label() const { return runes_; }
  QLabel* findings_label() const { return findings_; }

  // Writes the entry; on failure says why (through warn) and stays open.
  void accept() override;
  std::function<void(const QString& title, const QString& text)> warn;

 private:
  void update_preview();

  std::string remembered_path_;
  std::string common_path_;
  QLineEdit* english_ = nullptr;
  QLineEdit* roman_ = nullptr;
  QComboBox* place_ = nullptr;
  QLabel* runes_ = nullptr;
  QLabel* findings_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace vyrnak::app
