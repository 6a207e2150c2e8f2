// A Desktop that records every request instead of showing or starting anything, so no modal
// box blocks a test. Answers and failures are set beforehand.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

#include "desktop.h"

namespace vyrnak::test {

class RecordingDesktop : public app::Desktop {
 public:
  struct Message {
    app::MessageKind kind;
    QString title;
    QString text;
  };
  struct Question {
    QString title;
    QString text;
  };
  struct Start {
    QString program;
    QStringList arguments;
  };

  std::vector<Message> messages;
  std::vector<Question> questions;
  std::vector<QUrl> opened_urls;
  std::vector<Start> started;
  std::vector<QString> shell_opened;

  bool answer_yes = false;  // the answer to every question
  bool start_fails = false;
  bool shell_open_fails = false;
  QString failure_text = QStringLiteral("No such file or directory");

  void show_message(QWidget* /*parent*/, app::MessageKind kind, const QString& title,
                    const QString& text) override {
    messages.push_back({kind, title, text});
  }
  bool ask_yes_no(QWidget* /*parent*/, const QString& title, const QString& text) override {
    questions.push_back({title, text});
    return answer_yes;
  }
  void open_url(const QUrl& url) override { opened_urls.push_back(url); }
  bool start_detached(const QString& program, const QStringList& arguments,
                      QString* error) override {
    started.push_back({program, arguments});
    if (start_fails && error != nullptr) *error = failure_text;
    return !start_fails;
  }
  bool shell_open(const QString& path, QString* error) override {
    shell_opened.push_back(path);
    if (shell_open_fails && error != nullptr) *error = failure_text;
    return !shell_open_fails;
  }
};

}  // namespace vyrnak::test
