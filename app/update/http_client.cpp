#include "http_client.h"

#include "printable.h"
#include "vyrnak/json_text.h"
#include "vyrnak/text.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace vyrnak::app {
namespace {

using Kind = HttpError::Kind;

std::string to_std(const QString& s) { return s.toStdString(); }

std::string shown(const QUrl& url) { return printable_capped(to_std(shown_address(url))); }

// Outside bytes (a reason phrase, a header) as a message may quote them.
std::string shown(const QByteArray& outside) {
  return printable_capped(
      std::string_view(outside.constData(), static_cast<std::size_t>(outside.size())));
}

// The reason phrase as the server sent it. Qt reads its bytes as Latin-1; turned back into
// those bytes, it is read as UTF-8 where it is shown (printable: bad bytes become U+FFFD).
QByteArray reason_phrase_bytes(const QNetworkReply& reply) {
  return reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toLatin1();
}

bool names_header(const HttpHeaders& headers, const QByteArray& name) {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool is_user_input(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return false;
  }
}

// Shown once and hidden since: closed. A window never shown is merely not shown yet.
bool was_closed(const QWidget& window) {
  return window.isHidden() && window.testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// Holds the program up while a request waits. Keyboard and mouse input reaches no window but
// the usable one; everything else (painting, timers, the window manager's close) goes on, so
// that a close of the waiting window is seen at once rather than after the wait.
class WaitGate : public QObject {
 public:
  WaitGate(QWidget* window, QWidget* usable_window, std::function<void()> on_window_closed)
      : window_(window), usable_(usable_window), on_window_closed_(std::move(on_window_closed)) {
    if (window != nullptr)
      connect(window, &QObject::destroyed, this, [this] { on_window_closed_(); });
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~WaitGate() override { QCoreApplication::instance()->removeEventFilter(this); }
  WaitGate(const WaitGate&) = delete;
  WaitGate& operator=(const WaitGate&) = delete;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (is_user_input(event->type())) return !is_usable(receiver);
    // The close may still be refused; whether the window went is seen once it is handled.
    if (event->type() == QEvent::Close && window_ && receiver == window_)
      QTimer::singleShot(0, this, [this] {
        if (!window_ || !window_->isVisible()) on_window_closed_();
      });
    return false;
  }

 private:
  bool is_usable(QObject* receiver) const {
    if (!usable_) return false;
    // A shortcut (such as the progress dialog's Escape) belongs to the widget it is made on.
    QObject* owner = receiver;
    while (owner != nullptr && !owner->isWidgetType() && !owner->isWindowType())
      owner = owner->parent();
    if (owner == nullptr) return false;
    if (owner->isWidgetType()) return static_cast<QWidget*>(owner)->window() == usable_;
    return owner == usable_->windowHandle();
  }

  QPointer<QWidget> window_;
  QPointer<QWidget> usable_;
  std::function<void()> on_window_closed_;
};

// One request in flight: records what happened, so that the failure can be told precisely.
class Transfer {
 public:
  explicit Transfer(const HttpRequest& request) : request_(request) {}

  HttpResponse run() {
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(send(manager));
    // Until the status is known Qt reads ahead no further than an error page is kept.
    reply->setReadBufferSize(ERROR_BODY_LIMIT);
    reply_ = reply.get();
    wait_for_answer();
    if (!failure_) take_body();
    HttpResponse response = finish(*reply);
    reply_ = nullptr;
    return response;
  }

 private:
  // ---- Sending -------------------------------------------------------------------------

  QNetworkRequest network_request() const {
    QNetworkRequest net_request(request_.url);
    net_request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
    net_request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Identity keeps Content-Length comparable with what arrives, and no decompression can
    // blow a small answer up beyond the size limit.
    if (!names_header(request_.headers, "Accept-Encoding"))
      net_request.setRawHeader("Accept-Encoding", "identity");
    for (const auto& [name, value] : request_.headers) net_request.setRawHeader(name, value);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!request_.extra_ca_certificates.isEmpty())
      tls.addCaCertificates(request_.extra_ca_certificates);
    net_request.setSslConfiguration(tls);
    return net_request;
  }

  QNetworkReply* send(QNetworkAccessManager& manager) const {
    const QNetworkRequest net_request = network_request();
    if (request_.method == "GET" && !request_.body) return manager.get(net_request);
    return manager.sendCustomRequest(net_request, request_.method,
                                     request_.body.value_or(QByteArray()));
  }

  // ---- Waiting -------------------------------------------------------------------------

  void wait_for_answer() {
    QEventLoop loop;
    QTimer wait_timer;
    wait_timer.setSingleShot(true);
    QTimer overall_timer;
    overall_timer.setSingleShot(true);
    QTimer progress_timer;
    wait_timer_ = &wait_timer;
    watch_reply(loop);
    QObject::connect(&wait_timer, &QTimer::timeout, &loop, [this] { on_wait_timeout(); });
    QObject::connect(&overall_timer, &QTimer::timeout, &loop, [this] { on_overall_timeout(); });
    if (request_.progress) {
      QObject::connect(&progress_timer, &QTimer::timeout, &loop, [this] { report_progress(); });
      progress_timer.start(100);
    }
    wait_timer.start(request_.limits.wait_timeout);
    if (request_.limits.overall_timeout.count() > 0)
      overall_timer.start(request_.limits.overall_timeout);

    if (!reply_->isFinished()) {
      const WaitGate gate(request_.window, request_.usable_window, [this] {
        fail(Kind::cancelled, "The request was abandoned because the window was closed.");
      });
      loop.exec();
    }
    wait_timer_ = nullptr;
    // The application quitting ends every event loop of the thread, this one included.
    if (!reply_->isFinished())
      fail(Kind::cancelled, "The request was stopped because the program is closing.");
  }

  void watch_reply(QEventLoop& loop) {
    QNetworkReply* reply = reply_;
    const auto activity = [this] { restart_wait(); };
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &loop, activity);
    QObject::connect(reply, &QNetworkReply::encrypted, &loop, activity);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, activity);
    QObject::connect(reply, &QNetworkReply::requestSent, &loop, [this] { on_request_sent(); });
    QObject::connect(reply, &QNetworkReply::redirected, &loop,
                     [this](const QUrl& to) { on_redirected(to); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [this] { on_answer_head(); });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [this] {
      restart_wait();
      take_body();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  }

  void restart_wait() {
    if (wait_timer_) wait_timer_->start(request_.limits.wait_timeout);
  }

  void on_request_sent() {
    request_sent_ = true;
    restart_wait();
  }

  void on_redirected(const QUrl& to) {
    request_sent_ = false;
    body_.clear();
    received_ = 0;
    if (!is_web_url(to)) {
      fail(Kind::redirect,
           "The server redirected to an address that is not http or https: " + shown(to));
      return;
    }
    restart_wait();
  }

  void on_answer_head() {
    request_sent_ = true;
    restart_wait();
    if (!check_answer_head()) return;
    // Qt's network thread reads ahead of this thread no further than the buffer: however fast
    // the server sends, at most this much waits in memory.
    if (is_success_status()) reply_->setReadBufferSize(TRANSFER_READ_BUFFER);
    check_announced_length();
  }

  // A status line or header beyond its limit is refused: no answer of ours needs one.
  bool check_answer_head() {
    const QByteArray reason = reason_phrase_bytes(*reply_);
    if (reason.size() > MAX_STATUS_LINE_BYTES) {
      fail(Kind::network, "The server's status line is longer than " +
                              std::to_string(MAX_STATUS_LINE_BYTES) + " bytes.");
      return false;
    }
    qint64 total = 0;
    for (const auto& [name, value] : reply_->rawHeaderPairs()) {
      const qint64 line = name.size() + value.size();
      total += line;
      if (line > MAX_HEADER_LINE_BYTES || total > MAX_HEADER_BYTES) {
        fail(Kind::network, "The server's header " + shown(name.left(64)) +
                                " is beyond the limit of " +
                                std::to_string(line > MAX_HEADER_LINE_BYTES ? MAX_HEADER_LINE_BYTES
                                                                            : MAX_HEADER_BYTES) +
                                " bytes.");
        return false;
      }
    }
    return true;
  }

  void on_wait_timeout() {
    const auto ms = std::to_string(request_.limits.wait_timeout.count());
    if (request_sent_)
      fail(Kind::timeout, "The server did not answer within " + ms + " ms.");
    else
      fail(Kind::unreachable, "Connecting to the server timed out after " + ms + " ms.");
  }

  void on_overall_timeout() {
    fail(Kind::timeout, "The request took longer than " +
                            std::to_string(request_.limits.overall_timeout.count()) +
                            " ms and was stopped.");
  }

  void fail(Kind kind, std::string message) {
    if (failure_) return;
    failure_.emplace(kind, message);
    if (reply_ && reply_->isRunning()) reply_->abort();
  }

  // ---- The body ------------------------------------------------------------------------

  qint64 announced_length() const {
    bool ok = false;
    const qint64 n = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok ? n : -1;
  }

  void check_announced_length() {
    const qint64 limit = request_.limits.max_body_bytes;
    const qint64 announced = announced_length();
    if (limit >= 0 && announced > limit && is_success_status())
      fail(Kind::too_large, "The answer announces " + std::to_string(announced) +
                                " bytes, more than the " + std::to_string(limit) +
                                " bytes accepted.");
  }

  int status() const { return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
  bool is_success_status() const {
    const int s = status();
    return s == 0 || (s >= 200 && s <= 299);
  }

  void take_body() {
    if (failure_ || !reply_ || !reply_->isOpen()) return;  // closed: an error page ended early
    // Of an error page no byte beyond its limit is taken, however much Qt holds already.
    const QByteArray chunk = is_success_status()
                                 ? reply_->readAll()
                                 : reply_->read(std::max<qint64>(ERROR_BODY_LIMIT - received_, 0));
    if (chunk.isEmpty()) return;
    received_ += chunk.size();
    if (is_success_status())
      take_answer(chunk);
    else
      take_error_page(chunk);
    report_progress();  // after the write: a nested event loop in it may take the next piece
  }

  void take_answer(const QByteArray& chunk) {
    const qint64 limit = request_.limits.max_body_bytes;
    if (limit >= 0 && received_ > limit) {
      fail(Kind::too_large,
           "The answer is larger than the " + std::to_string(limit) + " bytes accepted.");
    } else if (request_.sink) {
      if (request_.sink->write(chunk) != chunk.size())
        fail(Kind::local, "Could not write the download: " + to_std(request_.sink->errorString()));
    } else {
      body_.append(chunk);
    }
  }

  // Of an error page only the start is kept, and no more is read: the status says enough.
  void take_error_page(const QByteArray& chunk) {
    body_.append(chunk.left(ERROR_BODY_LIMIT - body_.size()));
    if (received_ >= ERROR_BODY_LIMIT && reply_->isRunning()) reply_->abort();
  }

  void report_progress() {
    if (!request_.progress || failure_ || !reply_) return;
    if (!request_.progress(received_, is_success_status() ? announced_length() : -1))
      fail(Kind::cancelled, "The download was cancelled.");
  }

  // ---- The outcome ---------------------------------------------------------------------

  HttpResponse finish(QNetworkReply& reply) {
    if (failure_) throw HttpError(failure_->first, failure_->second);
    HttpResponse response;
    response.status = status();
    response.reason = reason_phrase_bytes(reply);
    response.url = reply.url();
    response.headers = reply.rawHeaderPairs();
    response.body_bytes = received_;
    check_redirect(reply, response);
    check_status(response);
    check_network_error(reply);
    check_complete();
    if (!request_.sink) response.body = body_;
    return response;
  }

  // " (address)" after a message, the address shown without its secrets.
  std::string where() const { return " (" + shown(reply_->url()) + ")"; }

  // Qt's own error text, which may quote the address or the server's words.
  std::string network_error_text(const QNetworkReply& reply) const {
    QString text = reply.errorString();
    for (const QUrl& url : {reply.url(), request_.url})
      text.replace(url.toString(), shown_address(url));
    return printable_capped(to_std(text));
  }

  void check_redirect(const QNetworkReply& reply, const HttpResponse& response) const {
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::TooManyRedirectsError ||
        error == QNetworkReply::InsecureRedirectError)
      throw HttpError(Kind::redirect, network_error_text(reply) + where());
    // A redirection that was not followed leaves its 3xx status behind.
    const QByteArray location = reply.rawHeader("Location");
    if (response.status >= 300 && response.status <= 399 && !location.isEmpty())
      throw HttpError(
          Kind::redirect,
          "The server redirected to an address that is not followed (only http and "
          "https are): " +
              printable_capped(to_std(shown_address(QString::fromUtf8(location.left(200))))) +
              where());
  }

  void check_status(const HttpResponse& response) const {
    if (response.status == 0 || (response.status >= 200 && response.status <= 299)) return;
    std::string message = "HTTP Error " + std::to_string(response.status);
    if (!response.reason.isEmpty()) message += ": " + shown(response.reason);
    throw HttpError(Kind::http_status, message + where(), response.status);
  }

  void check_network_error(const QNetworkReply& reply) const {
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError) return;
    const std::string message = network_error_text(reply);
    switch (error) {
      case QNetworkReply::ConnectionRefusedError:
      case QNetworkReply::HostNotFoundError:
      case QNetworkReply::SslHandshakeFailedError:
      case QNetworkReply::ProxyConnectionRefusedError:
      case QNetworkReply::ProxyNotFoundError:
      case QNetworkReply::TemporaryNetworkFailureError:
      case QNetworkReply::NetworkSessionFailedError: throw HttpError(Kind::unreachable, message);
      default: break;
    }
    const qint64 announced = announced_length();
    if (announced >= 0 && received_ < announced)
      throw HttpError(Kind::truncated, "The answer ended after " + std::to_string(received_) +
                                           " of " + std::to_string(announced) +
                                           " announced bytes: " + message);
    throw HttpError(request_sent_ ? Kind::network : Kind::unreachable, message);
  }

  void check_complete() const {
    const qint64 announced = announced_length();
    if (announced >= 0 && received_ < announced)
      throw HttpError(Kind::truncated, "The answer ended after " + std::to_string(received_) +
                                           " of " + std::to_string(announced) +
                                           " announced bytes.");
  }

  const HttpRequest& request_;
  QPointer<QNetworkReply> reply_;
  QTimer* wait_timer_ = nullptr;
  bool request_sent_ = false;
  QByteArray body_;
  qint64 received_ = 0;
  std::optional<std::pair<Kind, std::string>> failure_;
};

}  // namespace

bool is_web_url(const QUrl& url) {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme();  // QUrl keeps schemes in lower case
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

std::optional<QUrl> web_address(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  QUrl url(QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size())),
           QUrl::TolerantMode);
  if (!is_web_url(url)) return std::nullopt;
  return url;
}

std::string web_address_problem(std::string_view text, std::string_view verb) {
  const QString address = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QString scheme = address.trimmed().section(QLatin1Char(':'), 0, 0).toLower();
  const bool names_web_scheme =
      address.contains(QLatin1Char(':')) &&
      (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
  if (names_web_scheme)
    return "Not a valid http or https address: " +
           printable_capped(to_std(quoted_address(address)));
  return "Only http and https addresses can be " + std::string(verb) +
         ", not: " + printable_capped(to_std(quoted_address(address)));
}

HttpResponse http_request(const HttpRequest& request) {
  if (!is_web_url(request.url))
    throw HttpError(Kind::bad_address,
                    web_address_problem(to_std(request.url.toString()), "fetched"));
  // Closed between two waits (its close handled as the last one ended): the program is ending,
  // and no wait would see the close again.
  if (request.window != nullptr && was_closed(*request.window))
    throw HttpError(Kind::cancelled, "The request was abandoned because the window was closed.");
  Transfer transfer(request);
  return transfer.run();
}

HttpResponse http_get(const QUrl& url, const HttpHeaders& headers, const HttpLimits& limits,
                      QIODevice* sink) {
  HttpRequest request;
  request.url = url;
  request.headers = headers;
  request.limits = limits;
  request.sink = sink;
  return http_request(request);
}

vyrnak::Json parse_json_body(const QByteArray& body) {
  // Invalid sequences become U+FFFD first; a byte-order mark stays and makes the text invalid.
  const std::string decoded = text::to_valid_utf8(
      std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
  try {
    return parse_json_text(decoded);
  } catch (const JsonTextError& e) {
    // The reader's message may quote the answer.
    throw HttpError(Kind::invalid_body,
                    "The answer is not valid JSON: " + printable(std::string_view(e.what())));
  }
}

vyrnak::Json _http_json(std::string_view url, std::string_view method, const HttpHeaders& headers,
                        const QByteArray& body, const HttpLimits& limits,
                        const QList<QSslCertificate>& extra_ca_certificates, const HttpWait& wait) {
  const std::optional<QUrl> address = web_address(url);
  if (!address) throw HttpError(Kind::bad_address, web_address_problem(url, "fetched"));

  HttpRequest request;
  request.url = *address;
  request.method = QByteArray(method.data(), static_cast<qsizetype>(method.size()));
  request.headers = headers;
  request.limits = limits;
  request.extra_ca_certificates = extra_ca_certificates;
  request.window = wait.window;
  request.usable_window = wait.usable_window;
  request.progress = wait.progress;
  if (!body.isEmpty()) request.body = body;
  return parse_json_body(http_request(request).body);
}

}  // namespace vyrnak::app
