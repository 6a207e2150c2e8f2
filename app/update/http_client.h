// Blocking HTTP(S) on Qt Network for the update checks and the installer download. A request
// runs on the calling (event-loop) thread inside a local event loop that keeps the window
// painted but lets no keyboard or mouse input through, while a close of the waiting window
// still ends the wait. Certificates are verified against the system's store and never ignored;
// redirections follow Qt's default policy (never from https to http); only http and https
// addresses are fetched. Every message quotes outside text printable and addresses without
// their secrets (printable.h).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vyrnak/json_text.h"

class QIODevice;
class QWidget;

namespace vyrnak::app {

struct HttpLimits {
  // Longest silence of the network: connecting, sending, and between two reads.
  std::chrono::milliseconds wait_timeout{15'000};
  // Longest whole request, redirections included, so that a trickling server cannot hold the
  // window for ever. Zero or less: no overall limit.
  std::chrono::milliseconds overall_timeout{60'000};
  // Largest body accepted; a larger one (announced or received) fails. Negative: no limit.
  qint64 max_body_bytes = 1 << 20;
};

// Of an answer with an error status no more than this is read; then the transfer ends.
inline constexpr qint64 ERROR_BODY_LIMIT = 64 * 1024;
// What Qt's network thread may read ahead of the caller during a transfer.
inline constexpr qint64 TRANSFER_READ_BUFFER = 1 << 20;
// Longest status line, longest header (name and value) and all headers together that an
// answer may have; a longer one fails the request.
inline constexpr qint64 MAX_STATUS_LINE_BYTES = 8 * 1024;
inline constexpr qint64 MAX_HEADER_LINE_BYTES = 16 * 1024;
inline constexpr qint64 MAX_HEADER_BYTES = 64 * 1024;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
  QUrl url;
  QByteArray method = "GET";
  HttpHeaders headers;
  std::optional<QByteArray> body;  // sent as it is; none: the request carries no body
  HttpLimits limits;
  // When set, the body is written here as it arrives instead of being kept in the response.
  QIODevice* sink = nullptr;
  // Trusted in addition to the system's store. Only tests set this.
  QList<QSslCertificate> extra_ca_certificates;
  // Called after each piece of the body has been taken, and every 100 ms while waiting, with
  // the bytes received so far and the announced length (-1 when unknown); returning false stops
  // the request (kind cancelled).
  std::function<bool(qint64 received, qint64 total)> progress;
  // The window that waits for the answer: closing it, from the window manager too, abandons
  // the request at once (kind cancelled); a request for a window already closed is not sent.
  QWidget* window = nullptr;
  // The one window that takes keyboard and mouse input during the wait, such as a progress
  // dialog with its Cancel; none when nullptr.
  QWidget* usable_window = nullptr;
};

struct HttpResponse {
  int status = 0;
  QByteArray reason;  // the bytes the server sent, UTF-8 where it keeps to the rules
  QUrl url;           // after redirections
  HttpHeaders headers;
  QByteArray body;        // empty when a sink was given
  qint64 body_bytes = 0;  // bytes received (also those written to the sink)
};

class HttpError : public std::runtime_error {
 public:
  enum class Kind {
    bad_address,   // not an http or https address
    unreachable,   // connecting or sending failed (refused, no such host, TLS, time-out)
    http_status,   // the server answered with a status outside 200-299
    timeout,       // no answer within the wait, or the whole request too long
    redirect,      // too many redirections, or one that leaves https or the web
    too_large,     // body beyond max_body_bytes
    truncated,     // body shorter than the announced Content-Length
    network,       // the connection failed after the request was sent
    invalid_body,  // the body is not what the caller wanted (not JSON)
    local,         // the sink could not be written
    cancelled,     // the progress callback asked to stop, or the program is closing
  };

  HttpError(Kind kind, const std::string& message, int status = 0)
      : std::runtime_error(message), kind_(kind), status_(status) {}
  Kind kind() const { return kind_; }
  int status() const { return status_; }  // for http_status

 private:
  Kind kind_;
  int status_;
};

// The address as a QUrl when it is an absolute http or https address with a host (surrounding
// whitespace ignored); nothing otherwise (file:, qrc:, data:, javascript:, relative, ...).
// It is read leniently, as a browser reads it: a space, "|" or a non-ASCII character is
// percent-encoded.
std::optional<QUrl> web_address(std::string_view text);
bool is_web_url(const QUrl& url);

// Why web_address refuses text, for a message: another scheme or none "Only http and https
// addresses can be <verb>, not: "…"", an http or https address that cannot be read "Not a
// valid http or https address: "…"". The address is shown quoted (quoted_address).
std::string web_address_problem(std::string_view text, std::string_view verb);

// Sends the request and waits for the whole answer. Throws HttpError.
HttpResponse http_request(const HttpRequest& request);

// A GET without a body.
HttpResponse http_get(const QUrl& url, const HttpHeaders& headers = {},
                      const HttpLimits& limits = {}, QIODevice* sink = nullptr);

// Who waits for an answer and who may end the wait: as the fields of HttpRequest of the same
// names.
struct HttpWait {
  QWidget* window = nullptr;
  QWidget* usable_window = nullptr;
  std::function<bool(qint64 received, qint64 total)> progress;
};

// Fetches url, sending body as it is (none when empty; the headers name its Content-Type), and
// returns the answer's body parsed as JSON, of any JSON type. The body is decoded as
// UTF-8 with U+FFFD for invalid sequences; one that begins with a byte-order mark is invalid.
// Throws HttpError (invalid_body for text that is not JSON).
vyrnak::Json _http_json(std::string_view url, std::string_view method = "GET",
                        const HttpHeaders& headers = {}, const QByteArray& body = {},
                        const HttpLimits& limits = {},
                        const QList<QSslCertificate>& extra_ca_certificates = {},
                        const HttpWait& wait = {});

// The JSON value of a response body, by the rules above. Throws HttpError(invalid_body), whose
// message gives the fault's line and column.
vyrnak::Json parse_json_body(const QByteArray& body);

}  // namespace vyrnak::app
