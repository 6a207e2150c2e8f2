// Every side effect of the window goes through Desktop: message boxes, the browser, starting
// programs and the desktop's file opener. Tests hand the window a recording fake.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace vyrnak::app {

enum class MessageKind { information, warning, error };

class Desktop {
 public:
  virtual ~Desktop() = default;

  // A modal message box.
  virtual void show_message(QWidget* parent, MessageKind kind, const QString& title,
                            const QString& text) = 0;
  // A modal Yes/No question; closing it without an answer counts as No.
  virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
  // The address in the default web browser (a new window where the browser allows). When no
  // browser can be opened, a box says so and quotes the address.
  virtual void open_url(const QUrl& url) = 0;
  // Starts program with arguments as a separate process, without a shell, not waited for.
  // On failure returns false and describes it in *error.
  virtual bool start_detached(const QString& program, const QStringList& arguments,
                              QString* error) = 0;
  // The platform's default open action on a file (Windows' shell "open").
  virtual bool shell_open(const QString& path, QString* error) = 0;
};

// Qt message boxes, QDesktopServices and QProcess::startDetached.
class RealDesktop : public Desktop {
 public:
  void show_message(QWidget* parent, MessageKind kind, const QString& title,
                    const QString& text) override;
  bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
  void open_url(const QUrl& url) override;
  bool start_detached(const QString& program, const QStringList& arguments,
                      QString* error) override;
  bool shell_open(const QString& path, QString* error) override;
};

// The box shown when no web browser can be opened: its title and its text quoting url.
inline const QString NO_BROWSER_TITLE = QStringLiteral("No Web Browser");
QString no_browser_text(const QUrl& url);

// The process's real desktop.
Desktop& real_desktop();

}  // namespace vyrnak::app
