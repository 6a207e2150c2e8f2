#include "http_client.h"

#include "vyrnak/json_text.h"
#include "vyrnak/text.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

namespace vyrnak::app {
namespace {

using OutgoingJson = nlohmann::ordered_json;
using Kind = HttpError::Kind;

std::string to_std(const QString& s) { return s.toStdString(); }

std::string shown_address(const QUrl& url) {
  return to_std(url.toDisplayString(QUrl::RemoveUserInfo));
}

bool names_header(const HttpHeaders& headers, const QByteArray& name) {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// One request in flight: records what happened, so that the failure can be told precisely.
class Transfer {
 public:
  explicit Transfer(const HttpRequest& request) : request_(request) {}

  HttpResponse run() {
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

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

    QNetworkReply* reply = nullptr;
    if (request_.method == "GET" && !request_.body)
      reply = manager.get(net_request);
    else
      reply = manager.sendCustomRequest(net_request, request_.method,
                                        request_.body.value_or(QByteArray()));
    std::unique_ptr<QNetworkReply> owner(reply);
    reply_ = reply;

    QEventLoop loop;
    QTimer wait_timer;
    wait_timer.setSingleShot(true);
    QTimer overall_timer;
    overall_timer.setSingleShot(true);

    const auto activity = [this, &wait_timer] { wait_timer.start(request_.limits.wait_timeout); };
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &loop, activity);
    QObject::connect(reply, &QNetworkReply::encrypted, &loop, activity);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, activity);
    QObject::connect(reply, &QNetworkReply::requestSent, &loop, [this, activity] {
      request_sent_ = true;
      activity();
    });
    QObject::connect(reply, &QNetworkReply::redirected, &loop, [this, activity](const QUrl& to) {
      request_sent_ = false;
      body_.clear();
      received_ = 0;
      if (!is_web_url(to)) {
        fail(Kind::redirect,
             "The server redirected to an address that is not http or https: " + shown_address(to));
        return;
      }
      activity();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [this, activity] {
      request_sent_ = true;
      activity();
      check_announced_length();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [this, activity] {
      activity();
      take_body();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&wait_timer, &QTimer::timeout, &loop, [this] {
      const auto ms = std::to_string(request_.limits.wait_timeout.count());
      if (request_sent_)
        fail(Kind::timeout, "The server did not answer within " + ms + " ms.");
      else
        fail(Kind::unreachable, "Connecting to the server timed out after " + ms + " ms.");
    });
    QObject::connect(&overall_timer, &QTimer::timeout, &loop, [this] {
      fail(Kind::timeout, "The request took longer than " +
                              std::to_string(request_.limits.overall_timeout.count()) +
                              " ms and was stopped.");
    });

    QTimer progress_timer;
    if (request_.progress) {
      QObject::connect(&progress_timer, &QTimer::timeout, &loop, [this] { report_progress(); });
      progress_timer.start(100);
    }

    wait_timer.start(request_.limits.wait_timeout);
    if (request_.limits.overall_timeout.count() > 0)
      overall_timer.start(request_.limits.overall_timeout);
    if (!reply->isFinished())
      loop.exec(request_.progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    wait_timer.stop();
    overall_timer.stop();
    progress_timer.stop();
    // The application quitting ends every event loop of the thread, this one included.
    if (!reply->isFinished())
      fail(Kind::cancelled, "The request was stopped because the program is closing.");

    if (!failure_) take_body();
    HttpResponse response = finish(*reply);
    reply_ = nullptr;
    return response;
  }

 private:
  void fail(Kind kind, std::string message) {
    if (failure_) return;
    failure_.emplace(kind, message);
    if (reply_ && reply_->isRunning()) reply_->abort();
  }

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
    if (failure_ || !reply_) return;
    const QByteArray chunk = reply_->readAll();
    if (chunk.isEmpty()) return;
    received_ += chunk.size();
    const qint64 limit = request_.limits.max_body_bytes;
    if (limit >= 0 && received_ > limit && is_success_status()) {
      fail(Kind::too_large,
           "The answer is larger than the " + std::to_string(limit) + " bytes accepted.");
      return;
    }
    if (request_.sink && is_success_status()) {
      if (request_.sink->write(chunk) != chunk.size())
        fail(Kind::local, "Could not write the download: " + to_std(request_.sink->errorString()));
    } else if (body_.size() < (1 << 16) || is_success_status()) {
      body_.append(chunk);  // of an error page only the start is kept
    }
    report_progress();  // after the write: a nested event loop in it may take the next piece
  }

  void report_progress() {
    if (!request_.progress || failure_ || !reply_) return;
    if (!request_.progress(received_, is_success_status() ? announced_length() : -1))
      fail(Kind::cancelled, "The download was cancelled.");
  }

  HttpResponse finish(QNetworkReply& reply) {
    const QString where = QStringLiteral(" (%1)").arg(reply.url().toDisplayString());
    if (failure_) throw HttpError(failure_->first, failure_->second);

    HttpResponse response;
    response.status = status();
    response.reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.url = reply.url();
    response.headers = reply.rawHeaderPairs();
    response.body_bytes = received_;

    const QNetworkReply::NetworkError error = reply.error();
    // A redirection that was not followed leaves its 3xx status behind.
    if (error == QNetworkReply::TooManyRedirectsError ||
        error == QNetworkReply::InsecureRedirectError)
      throw HttpError(Kind::redirect, to_std(reply.errorString()) + to_std(where));

    const QByteArray location = reply.rawHeader("Location");
    if (response.status >= 300 && response.status <= 399 && !location.isEmpty())
      throw HttpError(Kind::redirect,
                      "The server redirected to an address that is not followed (only http and "
                      "https are): " +
                          location.left(200).toStdString() + to_std(where));

    if (response.status != 0 && (response.status < 200 || response.status > 299)) {
      std::string message = "HTTP Error " + std::to_string(response.status);
      if (!response.reason.isEmpty()) message += ": " + response.reason.toStdString();
      throw HttpError(Kind::http_status, message + to_std(where), response.status);
    }

    if (error != QNetworkReply::NoError) {
      const std::string message = to_std(reply.errorString());
      const qint64 announced = announced_length();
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
      if (announced >= 0 && received_ < announced)
        throw HttpError(Kind::truncated, "The answer ended after " + std::to_string(received_) +
                                             " of " + std::to_string(announced) +
                                             " announced bytes: " + message);
      throw HttpError(request_sent_ ? Kind::network : Kind::unreachable, message);
    }
    const qint64 announced = announced_length();
    if (announced >= 0 && received_ < announced)
      throw HttpError(Kind::truncated, "The answer ended after " + std::to_string(received_) +
                                           " of " + std::to_string(announced) +
                                           " announced bytes.");
    if (!request_.sink) response.body = body_;
    return response;
  }

  const HttpRequest& request_;
  QPointer<QNetworkReply> reply_;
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
           QUrl::StrictMode);
  if (!is_web_url(url)) return std::nullopt;
  return url;
}

HttpResponse http_request(const HttpRequest& request) {
  if (!is_web_url(request.url))
    throw HttpError(Kind::bad_address, "Only http and https addresses can be fetched, not: " +
                                           shown_address(request.url));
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
    throw HttpError(Kind::invalid_body, std::string("The answer is not valid JSON: ") + e.what());
  }
}

vyrnak::Json _http_json(std::string_view url, std::string_view method, const HttpHeaders& headers,
                        const HttpBody& body, const HttpLimits& limits,
                        const QList<QSslCertificate>& extra_ca_certificates) {
  const std::optional<QUrl> address = web_address(url);
  if (!address)
    throw HttpError(Kind::bad_address,
                    "Only http and https addresses can be fetched, not: " + std::string(url));

  HttpRequest request;
  request.url = *address;
  request.method = QByteArray(method.data(), static_cast<qsizetype>(method.size()));
  request.headers = headers;
  request.limits = limits;
  request.extra_ca_certificates = extra_ca_certificates;
  if (const auto* value = std::get_if<OutgoingJson>(&body)) {
    if (value->is_structured()) {
      request.body = QByteArray::fromStdString(value->dump());
      if (!names_header(headers, "Content-Type"))
        request.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    } else if (value->is_string()) {
      request.body = QByteArray::fromStdString(value->get<std::string>());
    } else {
      request.body = QByteArray::fromStdString(value->dump());
    }
  } else if (const auto* bytes = std::get_if<QByteArray>(&body)) {
    request.body = *bytes;
  }
  return parse_json_body(http_request(request).body);
}

}  // namespace vyrnak::app
