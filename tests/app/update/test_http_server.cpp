/*
 * Serves scripted HTTP answers to tests from a separate thread. The constructor starts that thread
 * and blocks until the listener there has bound a port or recorded an error. Each accepted socket
 * gets a Connection, which buffers bytes until one whole request is in, asks answer_for() for the
 * route, writes the answer and closes. The routes and the request record are shared with the
 * test's thread under mutex_ and the byte counter is atomic, while the port, the error and the
 * listening flag are written before the constructor returns and only read afterwards.
 */
#include "test_http_server.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace vyrnak::test {
namespace {

// Pieces of a body as large as a fast hostile server sends them.
constexpr qint64 kChunk = 1024 * 1024;
// Limit for headers and body together; on_read() aborts a connection whose buffer grows past it.
constexpr qint64 kMaxRequestBytes = 8 * 1024 * 1024;

QByteArray reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Accepts plain or TLS connections; a TLS socket is handed out before its handshake ends.
class Listener : public QTcpServer {
 public:
  explicit Listener(bool tls, QObject* parent) : QTcpServer(parent), tls_(tls) {}

 protected:
  void incomingConnection(qintptr descriptor) override {
    if (!tls_) {
      QTcpServer::incomingConnection(descriptor);
      return;
    }
    auto* socket = new QSslSocket(this);
    // A socket that cannot take the descriptor is dropped before it is queued, so
    // nextPendingConnection() does not return it.
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    const TestTlsIdentity& identity = test_tls_identity();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(identity.certificate);
    config.setPrivateKey(identity.key);
    // Clients are not asked for a certificate of their own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(config);
    // Queueing emits pendingConnectionAvailable, so the Connection has its signal handlers in
    // place before the handshake starts and can fail.
    addPendingConnection(socket);
    socket->startServerEncryption();
  }

 private:
  bool tls_;
};

}  // namespace

// What lives on the server's thread: the listener and its connections.
class TestHttpServer::Core : public QObject {
 public:
  // Made without a QObject parent, because an object with a parent cannot be moved to another
  // thread.
  Core(TestHttpServer* server, bool tls) : server_(server), tls_(tls) {}

  void listen();

  // abort() can emit disconnected, which only schedules a Connection's deletion, so the sockets
  // still exist while the loop runs.
  void close_connections() {
    for (const QPointer<QTcpSocket>& socket : sockets_)
      if (socket) socket->abort();
    sockets_.clear();
  }

 private:
  TestHttpServer* server_;
  bool tls_;
  Listener* listener_ = nullptr;
  // A Connection deletes its socket with itself; the QPointer then turns null, and listen() sweeps
  // such entries out at the next accept.
  QList<QPointer<QTcpSocket>> sockets_;
};

// Answers one request on one socket. It belongs to the Core, takes the socket as its child, and
// deletes both once the socket disconnects.
class TestHttpServer::Connection : public QObject {
 public:
  Connection(TestHttpServer* server, QObject* owner, QTcpSocket* socket)
      : QObject(owner), server_(server), socket_(socket) {
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, [this] { on_read(); });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] { pump(); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
    if (auto* tls = qobject_cast<QSslSocket*>(socket_)) {
      connect(tls, &QSslSocket::encryptedBytesWritten, this, [this] { pump(); });
      // A client that refuses the certificate makes the handshake fail; aborting ends the
      // connection at once instead of leaving it half open.
      connect(tls, &QSslSocket::sslErrors, this, [this] { socket_->abort(); });
      connect(tls, &QSslSocket::errorOccurred, this, [this] { socket_->abort(); });
    }
  }

 private:
  // Runs on each arrival of bytes and parses buffer_ from the start every time, so a request split
  // over many packets needs no other state. Bytes that come after the request was taken are read
  // and thrown away.
  void on_read() {
    if (answered_) {
      socket_->readAll();
      return;
    }
    buffer_.append(socket_->readAll());
    if (buffer_.size() > kMaxRequestBytes) {
      socket_->abort();
      return;
    }
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) return;
    RecordedRequest request;
    // Splitting at the line feed leaves a carriage return that trimmed() removes. value() gives an
    // empty piece when one is missing, so a malformed first line yields an empty path, not an
    // index out of range. "GET /a?x=1 HTTP/1.1" gives the target "/a?x=1" and the path "/a".
    const QList<QByteArray> lines = buffer_.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    const qsizetype query = request.target.indexOf('?');
    request.path = query < 0 ? request.target : request.target.left(query);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon <= 0) continue;
      // Names are lowered so that lookups need not care about case; a repeated header keeps its
      // last value.
      request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                             lines[i].mid(colon + 1).trimmed());
    }
    const qint64 body_length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's own bytes: with end at 100 and a length of 20, the request is
    // whole from 124 bytes on.
    if (buffer_.size() - (end + 4) < body_length) return;  // the body is still coming
    request.body = buffer_.mid(end + 4, body_length);
    answered_ = true;

    route_ = server_->answer_for(request);
    // The request is already recorded here; the socket stays open until the client or
    // close_connections() ends it.
    if (route_.stall) return;
    // With this as the timer's context, a Connection deleted during the delay is not called back.
    if (route_.delay_ms > 0)
      QTimer::singleShot(route_.delay_ms, this, [this] { start_answer(); });
    else
      start_answer();
  }

  void start_answer() {
    // Setting total_ opens the way for pump(). Without generated_bytes a body "ab" gives 2; with
    // generated_bytes at 5000 the same body is repeated up to 5000 bytes.
    total_ = route_.generated_bytes >= 0 ? route_.generated_bytes : route_.body.size();
    // body_piece() takes a remainder by the pattern's size, so the pattern must not be empty.
    if (route_.generated_bytes >= 0 && route_.body.isEmpty()) route_.body = "x";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route_.status) + ' ' +
                      (route_.reason.isEmpty() ? reason_phrase(route_.status) : route_.reason) +
                      "\r\n";
    bool has_type = false;
    for (const auto& [name, value] : route_.headers) {
      head += name + ": " + value + "\r\n";
      has_type = has_type || name.compare("content-type", Qt::CaseInsensitive) == 0;
    }
    if (!has_type) head += "Content-Type: application/json\r\n";
    // Chunked wins over both length settings: announced_length is then ignored.
    if (route_.chunked)
      head += "Transfer-Encoding: chunked\r\n";
    else if (route_.send_content_length)
      head += "Content-Length: " + QByteArray::number(route_.announced_length.value_or(total_)) +
              "\r\n";
    head += "Connection: close\r\n\r\n";
    socket_->write(head);
    // The timer alone sends the body from here, as pump() returns while trickle_ is set. The first
    // piece waits one interval, and an interval of 0 becomes 1 ms. Ten bytes at trickle_bytes 4 go
    // out as 4, 4 and 2.
    if (route_.trickle_bytes > 0) {
      trickle_ = new QTimer(this);
      connect(trickle_, &QTimer::timeout, this, [this] { send_piece(route_.trickle_bytes); });
      trickle_->start(std::max(route_.trickle_interval_ms, 1));
      return;
    }
    pump();
  }

  // Gives the next length bytes from position sent_ without moving it; send_piece() does that.
  // With the pattern "abc", sent_ 4 and length 5, at starts at 1, so "bc" is followed by "abc".
  QByteArray body_piece(qint64 length) const {
    if (route_.generated_bytes < 0) return route_.body.mid(sent_, length);
    const qint64 pattern = route_.body.size();
    if (pattern == 1) return QByteArray(length, route_.body.front());
    QByteArray piece;
    piece.reserve(length);
    qint64 at = sent_ % pattern;
    while (piece.size() < length) {
      const qint64 take = std::min(pattern - at, length - piece.size());
      piece.append(route_.body.constData() + at, take);
      at = 0;
    }
    return piece;
  }

  // Sends up to limit bytes and ends the answer in the same call that reaches total_. An empty
  // body skips straight to the ending, because a chunk of length 0 would itself mean the end.
  void send_piece(qint64 limit) {
    const qint64 length = std::min(limit, total_ - sent_);
    if (length > 0) {
      // Chunk sizes are hexadecimal: a full kChunk of 1048576 bytes is announced as 100000.
      if (route_.chunked) socket_->write(QByteArray::number(length, 16) + "\r\n");
      socket_->write(body_piece(length));
      if (route_.chunked) socket_->write("\r\n");
      sent_ += length;
      server_->body_bytes_sent_ += length;
    }
    if (sent_ >= total_ && !closing_) {
      closing_ = true;
      if (route_.chunked) socket_->write("0\r\n\r\n");
      if (trickle_) trickle_->stop();
      socket_->disconnectFromHost();  // after the pending bytes are out
    }
  }

  // Keeps a bounded amount queued, so a large body is made as the client takes it.
  void pump() {
    if (!answered_ || closing_ || trickle_ || total_ < 0 || route_.stall) return;
    // One piece per call, and the written signals call again. A piece is added only below 4 MiB
    // queued, so the queue stays under about 5 MiB whatever the body's size.
    if (socket_->bytesToWrite() < 4 * kChunk) send_piece(kChunk);
  }

  TestHttpServer* server_;
  QTcpSocket* socket_;
  QByteArray buffer_;
  bool answered_ = false;
  bool closing_ = false;
  TestRoute route_;
  // Body length without chunk framing; -1 until start_answer() runs, which keeps pump() idle
  // during a delay.
  qint64 total_ = -1;
  qint64 sent_ = 0;
  QTimer* trickle_ = nullptr;
};

// Runs on the server's thread, so that the listener and its sockets belong to that thread's event
// loop.
void TestHttpServer::Core::listen() {
  listener_ = new Listener(tls_, this);
  connect(listener_, &QTcpServer::pendingConnectionAvailable, this, [this] {
    while (QTcpSocket* socket = listener_->nextPendingConnection()) {
      sockets_.removeIf([](const QPointer<QTcpSocket>& s) { return s.isNull(); });
      sockets_.append(socket);
      new Connection(server_, this, socket);
    }
  });
  // Port 0 lets the system pick a free one.
  if (listener_->listen(QHostAddress::LocalHost, 0)) {
    server_->listening_ = true;
    server_->port_ = listener_->serverPort();
  } else {
    server_->error_ = listener_->errorString();
  }
}

// Sets no header: start_answer() adds the JSON content type when a route names none.
TestRoute TestRoute::json(QByteArray body, int status) {
  TestRoute route;
  route.status = status;
  route.body = std::move(body);
  return route;
}

TestRoute TestRoute::text(int status, QByteArray body) {
  TestRoute route;
  route.status = status;
  route.body = std::move(body);
  route.headers.append(
      qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
  return route;
}

TestRoute TestRoute::redirect(QByteArray location, int status) {
  TestRoute route;
  route.status = status;
  route.headers.append(qMakePair(QByteArray("Location"), std::move(location)));
  route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain")));
  return route;
}

TestHttpServer::TestHttpServer(Tls tls, QObject* parent) : QObject(parent), tls_(tls) {
  // Without an identity no thread is started and core_ stays null, so is_listening() is false and
  // error() tells why.
  if (tls_ == Tls::self_signed && test_tls_identity(&error_).certificate.isNull()) return;
  core_ = new Core(this, tls_ == Tls::self_signed);
  core_->moveToThread(&thread_);
  // Deferred deletions still run as the thread finishes, so the Core and its sockets are destroyed
  // on their own thread.
  connect(&thread_, &QThread::finished, core_, &QObject::deleteLater);
  thread_.start();
  // Blocking makes port() and url() valid as soon as the constructor returns.
  QMetaObject::invokeMethod(
      core_, [this] { core_->listen(); }, Qt::BlockingQueuedConnection);
}

// Connections are dropped while the event loop still runs, and the wait keeps the routes and the
// mutex alive until the thread has ended.
TestHttpServer::~TestHttpServer() {
  close_connections();
  thread_.quit();
  thread_.wait();
}

bool TestHttpServer::is_listening() const { return listening_; }
QString TestHttpServer::error() const { return error_; }
quint16 TestHttpServer::port() const { return port_; }

// The path is filled in last, so that a "%20" in it is not taken for a placeholder by a later
// arg().
QUrl TestHttpServer::url(const QString& path) const {
  return QUrl(
      QStringLiteral("%1://127.0.0.1:%2%3").arg(is_tls() ? "https" : "http").arg(port()).arg(path));
}

QSslCertificate TestHttpServer::certificate() const {
  return is_tls() ? test_tls_identity().certificate : QSslCertificate();
}

// Wraps the fixed answer in a handler, so that answer_for() knows one kind of route. A second
// route for the same path replaces the first.
void TestHttpServer::route(const QString& path, TestRoute route) {
  const std::lock_guard lock(mutex_);
  routes_.insert(path, [route](const RecordedRequest&) { return route; });
}

void TestHttpServer::route(const QString& path,
                           std::function<TestRoute(const RecordedRequest&)> handler) {
  const std::lock_guard lock(mutex_);
  routes_.insert(path, std::move(handler));
}

QList<RecordedRequest> TestHttpServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

// Counts requests as they were recorded, including those answered with 404 or stalled.
int TestHttpServer::request_count(const QString& path) const {
  const std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) {
    return QString::fromUtf8(r.path) == path;
  }));
}

// Must not be called from a route handler: that runs on the server's thread, which would then wait
// for itself.
void TestHttpServer::close_connections() {
  if (core_ == nullptr || !thread_.isRunning()) return;
  QMetaObject::invokeMethod(
      core_, [this] { core_->close_connections(); }, Qt::BlockingQueuedConnection);
}

TestRoute TestHttpServer::answer_for(const RecordedRequest& request) {
  std::function<TestRoute(const RecordedRequest&)> handler;
  {
    const std::lock_guard lock(mutex_);
    requests_.append(request);
    // Paths are matched as sent, with percent escapes left in place.
    const auto it = routes_.constFind(QString::fromUtf8(request.path));
    if (it != routes_.constEnd()) handler = *it;
  }
  // Outside the lock: a handler may ask the server, or wait for the test's thread.
  if (!handler) return TestRoute::text(404, "no such route");
  return handler(request);
}

const TestTlsIdentity& test_tls_identity(QString* error) {
  // Declared before identity, whose initialiser writes it. That initialiser runs once, so a
  // failure is not retried and later calls report the same reason.
  static QString failure;
  static const TestTlsIdentity identity = [] {
    TestTlsIdentity made;
    QTemporaryDir dir;
    if (!dir.isValid()) {
      failure = QStringLiteral("no temporary folder");
      return made;
    }
    const QString key_path = dir.filePath("key.pem");
    const QString cert_path = dir.filePath("cert.pem");
    QProcess openssl;
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", key_path, "-out", cert_path, "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
      failure = QStringLiteral("openssl failed: ") + openssl.errorString() + ' ' +
                QString::fromLocal8Bit(openssl.readAllStandardError());
      return made;
    }
    QFile cert_file(cert_path);
    QFile key_file(key_path);
    if (!cert_file.open(QIODevice::ReadOnly) || !key_file.open(QIODevice::ReadOnly)) {
      failure = QStringLiteral("cannot read the made certificate");
      return made;
    }
    made.certificate = QSslCertificate(cert_file.readAll(), QSsl::Pem);
    made.key = QSslKey(key_file.readAll(), QSsl::Ec, QSsl::Pem);
    // Both are cleared together, so a caller need test only the certificate.
    if (made.certificate.isNull() || made.key.isNull()) {
      failure = QStringLiteral("the made certificate or key does not load");
      made.certificate = QSslCertificate();
      made.key = QSslKey();
    }
    return made;
  }();
  if (error) *error = failure;
  return identity;
}

}  // namespace vyrnak::test
