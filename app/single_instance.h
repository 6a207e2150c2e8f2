// One running program per program folder and user: a second start hands over to the first,
// which brings its window to the front, and ends. Two program folders (two installs) are two
// programs. A socket left behind by a program that crashed does not keep the next one from
// starting.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;

namespace vyrnak::app {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The local socket of the program in that folder for the current user: in the user's own
  // runtime folder where there is one.
  static QString server_name(const QString& program_dir);

  explicit SingleInstance(QString name, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Asks the running program to come to the front; true when it answered.
  bool hand_over(std::chrono::milliseconds wait = std::chrono::milliseconds(3000));
  // Answers later starts from now on. A socket that nothing answers on is removed first; a
  // program that started meanwhile is handed over to (*handed_over set). False when neither
  // worked, with the reason in *error.
  bool listen(bool* handed_over, QString* error);

  const QString& name() const { return name_; }

 signals:
  // A later start asked for the window.
  void activation_requested();

 private:
  void answer();

  QString name_;
  QLocalServer* server_ = nullptr;
};

}  // namespace vyrnak::app
