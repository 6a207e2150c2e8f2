// An HTTP/1.1 server on 127.0.0.1 (optionally HTTPS with a certificate made at test time) that
// runs on a thread of its own, so that it answers at once however long the test's thread is
// busy, and a client's time limit counts only the client. Route handlers run on the server's
// thread: one that touches widgets posts to the test's thread. Routes give the status, headers and
// body, and misbehave on request: a delay, a stall, a trickle, a long body made on the fly, or a
// Content-Length longer than the body.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace vyrnak::test {

struct TestRoute {
  int status = 200;
  QByteArray reason;  // empty: the usual phrase of the status
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // When >= 0 the body is this many bytes, made by repeating `body` (or "x"), without holding
  // it in memory.
  qint64 generated_bytes = -1;
  // Content-Length sent in place of the true size (longer: the connection closes early).
  std::optional<qint64> announced_length;
  bool send_content_length = true;
  bool chunked = false;  // Transfer-Encoding: chunked, without Content-Length
  int delay_ms = 0;      // before the status line
  bool stall = false;    // read the request, never answer
  // Body sent trickle_bytes at a time, one piece every trickle_interval_ms.
  int trickle_bytes = 0;
  int trickle_interval_ms = 0;

  static TestRoute json(QByteArray body, int status = 200);
  static TestRoute text(int status, QByteArray body);
  static TestRoute redirect(QByteArray location, int status = 302);
};

struct RecordedRequest {
  QByteArray method;
  QByteArray target;                     // path and query as sent
  QByteArray path;                       // without the query
  QMap<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
};

class TestHttpServer : public QObject {
 public:
  enum class Tls { none, self_signed };

  // Listens at once on 127.0.0.1 with a free port; see is_listening().
  explicit TestHttpServer(Tls tls = Tls::none, QObject* parent = nullptr);
  ~TestHttpServer() override;

  bool is_listening() const;
  QString error() const;  // why it does not listen
  quint16 port() const;
  bool is_tls() const { return tls_ == Tls::self_signed; }
  // "http://127.0.0.1:<port>" + path (https for TLS).
  QUrl url(const QString& path) const;
  QByteArray url_bytes(const QString& path) const { return url(path).toEncoded(); }
  // The server's certificate (self-signed for 127.0.0.1); trusting it makes the server trusted.
  QSslCertificate certificate() const;

  // Answers requests for path (query ignored). Unknown paths get 404.
  void route(const QString& path, TestRoute route);
  // A route decided per request.
  void route(const QString& path, std::function<TestRoute(const RecordedRequest&)> handler);

  QList<RecordedRequest> requests() const;
  int request_count(const QString& path) const;
  // Bytes of answer bodies handed to the sockets so far, over every connection.
  qint64 body_bytes_sent() const { return body_bytes_sent_; }

  // Drops every open connection (a stalled one included).
  void close_connections();

 private:
  class Connection;
  class Core;
  friend class Connection;

  TestRoute answer_for(const RecordedRequest& request);

  Tls tls_;
  QThread thread_;
  Core* core_ = nullptr;  // lives on thread_
  bool listening_ = false;
  quint16 port_ = 0;
  QString error_;
  mutable std::mutex mutex_;  // guards routes_ and requests_
  QMap<QString, std::function<TestRoute(const RecordedRequest&)>> routes_;
  QList<RecordedRequest> requests_;
  std::atomic<qint64> body_bytes_sent_ = 0;
};

// The self-signed certificate and key of the TLS server, made once per process with the openssl
// program. Empty on failure, with the reason in *error.
struct TestTlsIdentity {
  QSslCertificate certificate;
  QSslKey key;
};
const TestTlsIdentity& test_tls_identity(QString* error = nullptr);

}  // namespace vyrnak::test
