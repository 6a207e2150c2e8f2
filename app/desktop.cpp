/*
 * Carries out requests to the desktop: message boxes, links, separate processes and opening files.
 * Failures are told in two ways: open_url shows the user a box itself, while start_detached and
 * shell_open return false and put the reason in *error unless it is null.
 */
#include "desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QProcess>

#include "printable.h"

#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>
#endif

namespace vyrnak::app {

void RealDesktop::show_message(QWidget* parent, MessageKind kind, const QString& title,
                               const QString& text) {
  QMessageBox::Icon icon = QMessageBox::Information;
  switch (kind) {
    case MessageKind::information: icon = QMessageBox::Information; break;
    case MessageKind::warning: icon = QMessageBox::Warning; break;
    case MessageKind::error: icon = QMessageBox::Critical; break;
  }
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  // Paths and addresses in a box can be selected and copied.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Runs a nested event loop until the box is closed, so timers and other events can change the
  // caller's state meanwhile.
  box.exec();
}

// Yes is the default button, so Return accepts.
bool RealDesktop::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
  // With exactly Yes and No, closing the box or Escape answers No.
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

void RealDesktop::open_url(const QUrl& url) {
  if (QDesktopServices::openUrl(url)) return;
  // Told in a box that quotes the address, so that it can be copied into a browser.
  show_message(QApplication::activeWindow(), MessageKind::warning, NO_BROWSER_TITLE,
               no_browser_text(url));
}

QString no_browser_text(const QUrl& url) {
  // In the encoded form a space becomes %20, so the address can be copied in one piece.
  return QStringLiteral("No web browser could be opened. Open this address in one:\n\n") +
         printable(url.toString(QUrl::FullyEncoded));
}

bool RealDesktop::start_detached(const QString& program, const QStringList& arguments,
                                 QString* error) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  // The arguments go over as a list, so one with spaces stays whole; the started process lives on
  // after this object and the program end.
  if (process.startDetached()) return true;
  if (error != nullptr)
    *error = QStringLiteral("Could not start %1: %2").arg(program, process.errorString());
  return false;
}

bool RealDesktop::shell_open(const QString& path, QString* error) {
#ifdef _WIN32
  const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success by a value above 32; a missing file gives 2, which ends up in
  // the error text.
  if (result > 32) return true;
  if (error != nullptr)
    *error = QStringLiteral("The shell could not open %1 (error %2).")
                 .arg(QDir::toNativeSeparators(path))
                 .arg(static_cast<qint64>(result));
  return false;
#else
  // fromLocalFile escapes characters such as # in a file name, which would otherwise start a URL
  // fragment.
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return true;
  if (error != nullptr)
    *error = QStringLiteral("The desktop could not open %1.").arg(QDir::toNativeSeparators(path));
  return false;
#endif
}

Desktop& real_desktop() {
  // Built on the first call and kept until the program ends; callers must not delete it.
  static RealDesktop desktop;
  return desktop;
}

}  // namespace vyrnak::app
