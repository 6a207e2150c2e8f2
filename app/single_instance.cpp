/*
 * Lets a second start of the program by the same user from the same folder raise the running one
 * instead, over a local socket. listen tries to become the server; if the name is taken, hand_over
 * sends one line and waits for the confirmation that answer writes in the running program. When
 * listen returns false, handed_over tells a delivered request from an error.
 */
#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtGlobal>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vyrnak::app {
namespace {

constexpr char RAISE[] = "raise\n";
constexpr char DONE[] = "raised\n";

QString user_identity() {
#ifdef _WIN32
  return qEnvironmentVariable("USERDOMAIN") + QLatin1Char('\\') + qEnvironmentVariable("USERNAME");
#else
  return QString::number(::getuid());
#endif
}

}  // namespace

QString SingleInstance::server_name(const QString& program_dir) {
  const QFileInfo folder(program_dir);
  const QString canonical = folder.canonicalFilePath();
  // The canonical path resolves links, so different routes to one folder give one name. It is
  // empty for a folder that does not exist, hence the fallback.
  const QString path = canonical.isEmpty() ? QDir::cleanPath(folder.absoluteFilePath()) : canonical;
  // The zero character keeps user and path apart, so two different pairs cannot join into the same
  // key.
  const QByteArray key = (user_identity() + QChar(0) + path).toUtf8();
  const QString digest = QString::fromLatin1(
      QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
  const QString name = QStringLiteral("vyrnak-translator-") + digest;
#ifndef _WIN32
  // The runtime folder is the user's alone; elsewhere the name carries the user.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // Socket paths have a short system limit: at most 59 characters, a slash and the 42 of the name
  // make 102.
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && runtime.size() < 60)
    return QDir(runtime).filePath(name);
#endif
  return name;
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
  if (server_ != nullptr) server_->close();  // removes the socket
}

bool SingleInstance::hand_over(std::chrono::milliseconds wait) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  const int wait_ms = static_cast<int>(wait.count());
  if (!socket.waitForConnected(wait_ms)) return false;
  socket.write(RAISE);
  if (!socket.waitForBytesWritten(wait_ms)) return false;
  // The wait starts anew for each read, as it did for connecting and writing, so the whole call
  // can last longer than wait.
  QByteArray answer;
  while (!answer.endsWith('\n') && socket.waitForReadyRead(wait_ms)) answer += socket.readAll();
  return answer == DONE;
}

bool SingleInstance::listen(bool* handed_over, QString* error) {
  *handed_over = false;
  server_ = new QLocalServer(this);
  // The access option takes effect only when set before listen.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::answer);
  if (server_->listen(name_)) return true;
  if (server_->serverError() == QAbstractSocket::AddressInUseError) {
    if (hand_over()) {
      *handed_over = true;
      return false;
    }
    // Nothing answers: left by a program that ended without closing it.
    QLocalServer::removeServer(name_);
    if (server_->listen(name_)) return true;
  }
  if (error != nullptr) *error = server_->errorString();
  return false;
}

void SingleInstance::answer() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // One short request; anything else is not for this program.
      if (socket->bytesAvailable() > 64) {
        socket->abort();
        return;
      }
      // An incomplete line stays in the buffer until the next readyRead.
      if (!socket->canReadLine()) return;
      if (socket->readLine() == RAISE) {
        emit activation_requested();
        socket->write(DONE);
        socket->flush();
      }
      // Bytes still waiting are sent before the connection closes, so the confirmation is not cut
      // off.
      socket->disconnectFromServer();
    });
  }
}

}  // namespace vyrnak::app
