/*
 * Runs the HTTP client against a local test server and checks both the answers it returns and the
 * HttpError it throws for each kind of failure. A test registers routes on the server, sends a
 * request through _http_json, http_get or http_request, then compares the result, or the error's
 * kind and message, with what the route was set up to send. The server's own records of requests
 * and bytes sent show what the client really did, such as not sending a request or stopping early.
 * Limits on size, waiting and total time are passed per request, and large answers are generated
 * by the server rather than stored.
 */
#include "update/http_client.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "test_http_server.h"

namespace vyrnak::app {
namespace {

using namespace std::chrono_literals;
using vyrnak::Json;

// A value written as JSON text.
Json j(std::string_view text) { return parse_json_text(text); }
using Kind = HttpError::Kind;
using test::TestHttpServer;
using test::TestRoute;

// Runs f, expects an HttpError of kind, and returns its message.
template <class F>
std::string expect_http_error(F&& f, Kind kind) {
  // Only HttpError is caught, so an exception of another type leaves the helper and fails the test
  // by itself. When f throws nothing, the failure is recorded and an empty string returned, so the
  // caller's checks on the message still run.
  try {
    f();
  } catch (const HttpError& e) {
    // Cast to int so that a mismatch prints as two numbers, with the error's own text beside them.
    EXPECT_EQ(static_cast<int>(e.kind()), static_cast<int>(kind)) << e.what();
    return e.what();
  }
  ADD_FAILURE() << "no HttpError";
  return {};
}

class HttpClient : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a server
  // that could not listen.
  void SetUp() override { ASSERT_TRUE(server.is_listening()) << server.error().toStdString(); }

  std::string url(const char* path) const { return server.url(path).toString().toStdString(); }

  // GoogleTest builds a new fixture for every test, so routes and request counts start empty each
  // time and do not leak between tests.
  TestHttpServer server;
};

struct BodyCase {
  const char* name;
  QByteArray body;
  Json expected;
};

// HttpClient already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class JsonBodies : public HttpClient, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(JsonBodies, ParsedValueOfAnyType) {
  server.route("/m", TestRoute::json(GetParam().body));
  EXPECT_EQ(_http_json(url("/m")), GetParam().expected);
}

// Of a repeated member the last value counts: "v" given as "1" and then "2" reads as "2". The
// single byte FF, which is never valid UTF-8, becomes EF BF BD, the encoding of U+FFFD, and the
// rest of the text is kept. The lambda turns each row's name into part of the test name, so names
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonBodies,
    ::testing::Values(
        BodyCase{"object_keeps_order", R"({"z":1,"a":2})", j(R"({"z":1,"a":2})")},
        BodyCase{"repeated_member_last_value", R"({"v":"1","w":0,"v":"2"})",
                 j(R"({"v":"2","w":0})")},
        BodyCase{"array", "[1, \"x\"]", j(R"([1, "x"])")}, BodyCase{"number", " 7 ", j("7")},
        BodyCase{"text", "\"6.2.0\"", j(R"("6.2.0")")}, BodyCase{"null", "null", Json()},
        BodyCase{"invalid_utf8_becomes_replacement", "{\"v\":\"6\xFF.2\"}",
                 j("{\"v\":\"6\xEF\xBF\xBD.2\"}")},
        BodyCase{"utf8_kept", "{\"v\":\"\xE2\x80\x99\"}", j("{\"v\":\"\xE2\x80\x99\"}")}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

TEST_F(HttpClient, BodiesThatAreNotJsonFail) {
  // The last body is built with an explicit length of 5 because it contains a NUL byte; without
  // the length, QByteArray would stop there and keep three bytes.
  for (const QByteArray& body :
       {QByteArray("\xEF\xBB\xBF{\"version\":\"6.2.0\"}"), QByteArray("<html>oops</html>"),
        QByteArray(""), QByteArray("{\"a\":1} trailing"), QByteArray("\xFF\xFE{\0}", 5)}) {
    // Each round registers /bad again, so the loop relies on the newer route taking the place of
    // the older one.
    server.route("/bad", TestRoute::json(body));
    const std::string message =
        expect_http_error([&] { _http_json(url("/bad")); }, Kind::invalid_body);
    EXPECT_NE(message.find("not valid JSON"), std::string::npos) << message;
  }
  // Calls the parser directly, without the server, to check that a leading byte-order mark is
  // named as the reason.
  EXPECT_NE(expect_http_error([] { parse_json_body("\xEF\xBB\xBF{}"); }, Kind::invalid_body)
                .find("byte-order mark"),
            std::string::npos);
}

TEST_F(HttpClient, DeepNestingIsRefusedWithItsPlace) {
  const int limit = static_cast<int>(JSON_MAX_DEPTH);
  server.route("/deepest", TestRoute::json(QByteArray(limit, '[') + QByteArray(limit, ']')));
  EXPECT_TRUE(_http_json(url("/deepest")).is_array());
  // The 600000 bytes stay below the default size limit of one mebibyte, so it is the depth that
  // fails here and not the size. The great depth also shows that the parser stops at its limit
  // instead of recursing to the end.
  server.route("/deep", TestRoute::json(QByteArray(300000, '[') + QByteArray(300000, ']')));
  EXPECT_EQ(expect_http_error([&] { _http_json(url("/deep")); }, Kind::invalid_body),
            "The answer is not valid JSON: line 1, column 513: nesting deeper than 512 levels");
}

TEST_F(HttpClient, FaultsAreToldWithTheirPlace) {
  server.route("/bad", TestRoute::json("{\r\n  \"version\": \"6.2.0\"\r\n  \"url\": \"ᚠ\"}"));
  EXPECT_EQ(expect_http_error([&] { _http_json(url("/bad")); }, Kind::invalid_body),
            "The answer is not valid JSON: line 3, column 3: missing a comma or '}' after an "
            "object member");
}

TEST_F(HttpClient, ErrorStatusesFailWithTheStatus) {
  server.route("/500", TestRoute::text(500, "broken"));
  // No route is registered for /missing, so its 404 is the server's answer to an unknown path,
  // while the 500 comes from a route.
  for (const auto& [path, status] : {std::pair{"/missing", 404}, std::pair{"/500", 500}}) {
    try {
      _http_json(url(path));
      ADD_FAILURE() << path;
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), Kind::http_status);
      EXPECT_EQ(e.status(), status);
      // rfind with position 0 can match only at the very start, so this tests that the message
      // begins with the status.
      EXPECT_EQ(std::string(e.what()).rfind("HTTP Error " + std::to_string(status), 0), 0u)
          << e.what();
    }
  }
}

TEST_F(HttpClient, AnErrorAnswerIsReadTo64KiBAndNoFurther) {
  TestRoute endless = TestRoute::text(500, "<p>error</p>");
  endless.generated_bytes = qint64(64) << 30;  // 64 GiB: read to its end, it would never do
  server.route("/500", endless);
  // With the size and time limits both switched off, nothing but the client's own cap on error
  // bodies can end this transfer.
  HttpLimits no_limit;
  no_limit.max_body_bytes = -1;  // as the installer download
  no_limit.overall_timeout = 0ms;
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  // Keeps the highest count reported to the progress callback, which shows how much of the error
  // body the client took in.
  qint64 most_received = 0;
  HttpRequest request;
  request.url = server.url("/500");
  request.limits = no_limit;
  request.sink = &sink;
  request.progress = [&](qint64 received, qint64) {
    most_received = std::max(most_received, received);
    return true;
  };
  const std::string message = expect_http_error([&] { http_request(request); }, Kind::http_status);
  EXPECT_EQ(message.rfind("HTTP Error 500", 0), 0u) << message;
  // The text of an error answer must not reach the sink, where the caller expects the content it
  // asked for.
  EXPECT_TRUE(sink.data().isEmpty());
  EXPECT_LE(most_received, 2 * ERROR_BODY_LIMIT);  // the piece that reached the limit, at most
  // The same request without a sink, so that the cap is also checked for a body that would be kept
  // in memory.
  expect_http_error([&] { _http_json(url("/500"), "GET", {}, {}, no_limit); }, Kind::http_status);
  // Read after both requests. The bound of 16 MiB is generous because the server may push bytes
  // into socket buffers that the client never reads, yet it is tiny beside the 64 GiB on offer.
  EXPECT_LT(server.body_bytes_sent(), qint64(16) << 20);
}

TEST_F(HttpClient, FollowsRedirectChains) {
  // The chain mixes full addresses with the bare path "/c", which has to be resolved against the
  // address that sent it, and covers the statuses 301, 302 and 307.
  server.route("/a", TestRoute::redirect(server.url_bytes("/b"), 301));
  server.route("/b", TestRoute::redirect("/c", 302));
  server.route("/c", TestRoute::redirect(server.url_bytes("/m"), 307));
  server.route("/m", TestRoute::json(R"({"version":"6.2.0"})"));
  EXPECT_EQ(_http_json(url("/a")).find("version")->as_string(), "6.2.0");
  EXPECT_EQ(server.request_count("/m"), 1);
}

TEST_F(HttpClient, RedirectLoopFails) {
  server.route("/loop1", TestRoute::redirect("/loop2"));
  server.route("/loop2", TestRoute::redirect("/loop1"));
  expect_http_error([&] { _http_json(url("/loop1")); }, Kind::redirect);
  // The exact number of redirects allowed is left open; the test only demands that the client
  // gives up after a bounded number of rounds.
  EXPECT_LT(server.request_count("/loop1"), 100);
}

TEST_F(HttpClient, RedirectOutOfTheWebFails) {
  // The first address is a valid http one and only the target is not, so the error is of kind
  // redirect and not bad_address. The catch is written out here so that a failure can name the
  // target.
  for (const QByteArray& target :
       {QByteArray("file:///etc/passwd"), QByteArray("data:application/json,{}"),
        QByteArray("ftp://127.0.0.1/m")}) {
    server.route("/away", TestRoute::redirect(target));
    try {
      _http_json(url("/away"));
      ADD_FAILURE() << target.toStdString();
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), Kind::redirect) << target.toStdString() << ": " << e.what();
    }
  }
}

TEST_F(HttpClient, OnlyWebAddressesAreFetched) {
  // Besides other schemes, the list holds a relative path, an empty text and a host with a port
  // but no scheme. None of them is completed to http.
  for (const char* address :
       {"file:///etc/passwd", "qrc:/manifest.json", "data:application/json,{}", "ftp://127.0.0.1/m",
        "javascript:alert(1)", "/relative/path", "", "127.0.0.1:8080/m"}) {
    const std::string message = expect_http_error([&] { _http_json(address); }, Kind::bad_address);
    EXPECT_NE(message.find("Only http and https"), std::string::npos) << message;
  }
  // An http or https address that cannot be read is told as such, not as another scheme.
  for (const char* address : {"http://", "https://a b/", " HTTPS:///nohost"}) {
    const std::string message = expect_http_error([&] { _http_json(address); }, Kind::bad_address);
    EXPECT_EQ(message.find("Not a valid http or https address: \""), 0u) << message;
  }
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST(WebAddress, AcceptsHttpAndHttpsOnly) {
  EXPECT_EQ(web_address("https://example.org/a?b#c")->host(), "example.org");
  EXPECT_EQ(web_address("  HTTP://Example.org/  ")->scheme(), "http");
  for (const char* bad : {"file:///x", "javascript:alert(1)", "vyrnak://update", "mailto:a@b",
                          "https:///nohost", "//example.org/x", "not an address", "http://a b/"})
    EXPECT_FALSE(web_address(bad)) << bad;
}

TEST_F(HttpClient, ConnectionRefusedIsUnreachable) {
  // Listening on port 0 makes the system pick a free port. The number has to be read before
  // close(), since a QTcpServer that no longer listens reports 0, and after it nothing answers on
  // that port.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  closed.close();
  expect_http_error([&] { _http_json("http://127.0.0.1:" + std::to_string(port) + "/m"); },
                    Kind::unreachable);
}

// A window closed between two waits (its close handled as the first one ended) is seen by no
// later wait: a request for it is abandoned before it is sent.
TEST_F(HttpClient, ARequestForAClosedWindowIsNotSent) {
  server.route("/m", TestRoute::json("{}"));
  struct Row {
    const char* what;
    std::function<void(QWidget&)> prepare;
    bool sent;
  };
  // A window that was never shown is not visible either, but it must not be taken for a closed
  // one; only the row that calls close() expects its request to be dropped.
  const Row rows[] = {
      {"never shown", [](QWidget&) {}, true},
      {"shown", [](QWidget& w) { w.show(); }, true},
      {"shown and closed", [](QWidget& w) { w.show(), w.close(); }, false},
  };
  for (const Row& row : rows) {
    // Declared before the request, which holds a pointer to it, so the window outlives that
    // pointer.
    QWidget window;
    row.prepare(window);
    HttpRequest request;
    request.url = server.url("/m");
    request.window = &window;
    // The server's count runs on across the rows, so each row compares it with the count taken
    // just before its own request.
    const int before = server.request_count("/m");
    if (row.sent)
      EXPECT_EQ(http_request(request).status, 200) << row.what;
    else
      expect_http_error([&] { http_request(request); }, Kind::cancelled);
    EXPECT_EQ(server.request_count("/m") - before, row.sent ? 1 : 0) << row.what;
  }
}

TEST_F(HttpClient, StallingServerTimesOutAfterTheWait) {
  TestRoute stall;
  // The route never completes its answer, so the only way out is the wait limit of 300 ms, which
  // the message must name.
  stall.stall = true;
  server.route("/stall", stall);
  HttpLimits limits;
  limits.wait_timeout = 300ms;
  const std::string message =
      expect_http_error([&] { _http_json(url("/stall"), "GET", {}, {}, limits); }, Kind::timeout);
  EXPECT_NE(message.find("300 ms"), std::string::npos) << message;
}

TEST_F(HttpClient, SlowAnswerWithinTheWaitSucceeds) {
  TestRoute slow = TestRoute::json("[1]");
  // The delay of 150 ms lies far below the 2 s wait, so a slow machine does not turn this into a
  // timeout.
  slow.delay_ms = 150;
  server.route("/slow", slow);
  HttpLimits limits;
  limits.wait_timeout = 2s;
  EXPECT_EQ(_http_json(url("/slow"), "GET", {}, {}, limits), j("[1]"));
}

TEST_F(HttpClient, TricklingServerHitsTheOverallLimit) {
  // The body has 100003 bytes, and at one byte every 20 ms it would take over half an hour. The
  // wait limit starts anew with the bytes that arrive and never runs out, so the overall limit of
  // 400 ms has to end the transfer.
  TestRoute trickle = TestRoute::json(QByteArray(100000, ' ') + "[1]");
  trickle.trickle_bytes = 1;
  trickle.trickle_interval_ms = 20;
  server.route("/trickle", trickle);
  HttpLimits limits;
  limits.wait_timeout = 1s;  // every byte comes well within the wait
  limits.overall_timeout = 400ms;
  const std::string message =
      expect_http_error([&] { _http_json(url("/trickle"), "GET", {}, {}, limits); }, Kind::timeout);
  // The words "longer than" tell the overall limit from the wait limit, as both errors have the
  // kind timeout.
  EXPECT_NE(message.find("longer than 400 ms"), std::string::npos) << message;
}

TEST_F(HttpClient, TooLargeBodiesAreRefused) {
  HttpLimits limits;
  limits.max_body_bytes = 1000;
  // Brackets included, this body has 2002 bytes against a limit of 1000.
  TestRoute announced = TestRoute::json("[" + QByteArray(2000, ' ') + "]");
  server.route("/announced", announced);
  TestRoute unannounced = announced;
  // Without a Content-Length the client cannot refuse the answer in advance and has to count the
  // bytes as they come in.
  unannounced.send_content_length = false;  // read until the connection closes
  server.route("/unannounced", unannounced);
  // 998 blanks and two brackets make exactly 1000 bytes, which shows that the limit itself is
  // still allowed.
  server.route("/fits", TestRoute::json("[" + QByteArray(998, ' ') + "]"));

  expect_http_error([&] { _http_json(url("/announced"), "GET", {}, {}, limits); }, Kind::too_large);
  expect_http_error([&] { _http_json(url("/unannounced"), "GET", {}, {}, limits); },
                    Kind::too_large);
  EXPECT_TRUE(_http_json(url("/fits"), "GET", {}, {}, limits).is_array());
}

TEST_F(HttpClient, DefaultLimitIsOneMebibyte) {
  TestRoute big;
  big.body = " ";
  // One byte more than 1048576, requested with no limits given, so the default has to apply. The
  // blanks are not valid JSON either, but the size must be what fails.
  big.generated_bytes = (1 << 20) + 1;
  server.route("/big", big);
  expect_http_error([&] { _http_json(url("/big")); }, Kind::too_large);
}

TEST_F(HttpClient, BodyShorterThanAnnouncedFails) {
  TestRoute short_body = TestRoute::json("[1]");
  // The header promises 5000 bytes and only 3 follow. The short body is valid JSON by itself, so
  // without a check of the length it would pass for a complete answer.
  short_body.announced_length = 5000;
  server.route("/short", short_body);
  expect_http_error([&] { http_get(server.url("/short")); }, Kind::truncated);
}

TEST_F(HttpClient, LargeDownloadGoesToTheSink) {
  TestRoute large;
  // The ten digits are repeated up to the generated size, so the byte at offset n is the digit n
  // modulo 10 and the content can be checked at any place.
  large.body = "0123456789";
  large.generated_bytes = 5'000'003;
  server.route("/installer.exe", large);
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  HttpLimits limits;
  // The size limit has to be lifted, since 5000003 bytes exceed the default of one mebibyte.
  limits.max_body_bytes = -1;
  const HttpResponse response =
      http_get(server.url("/installer.exe"), {{"User-Agent", "Test/1"}}, limits, &sink);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body_bytes, 5'000'003);
  // With a sink given, the bytes go there alone: the body in the response stays empty while
  // body_bytes still counts them.
  EXPECT_TRUE(response.body.isEmpty());
  ASSERT_EQ(sink.data().size(), 5'000'003);
  // Offset 4999990 is a multiple of ten, so the last 13 bytes start again at 0 and end with 012.
  EXPECT_EQ(sink.data().mid(4'999'990, 13), "0123456789012");
  EXPECT_EQ(server.requests().last().headers.value("user-agent"), "Test/1");
}

TEST_F(HttpClient, SendsMethodHeadersAndBodies) {
  // The handler answers every method with "{}", because _http_json parses the answer and would
  // throw on an empty one. What matters here is what the server recorded.
  server.route("/echo", [](const test::RecordedRequest&) { return TestRoute::json("{}"); });
  _http_json(url("/echo"), "POST", {{"X-Test", "1"}, {"Content-Type", "application/json"}},
             QByteArray(R"({"a":"’"})"));
  _http_json(url("/echo"), "PUT", {{"content-type", "text/x"}}, QByteArray("[1]"));
  _http_json(url("/echo"), "POST", {}, QByteArray("plain text"));
  _http_json(url("/echo"), "POST", {}, QByteArray("\x01\x02", 2));
  _http_json(url("/echo"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, R"({"a":"’"})");
  EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
  EXPECT_EQ(requests[0].headers.value("x-test"), "1");
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].headers.value("content-type"), "text/x");
  EXPECT_EQ(requests[1].body, "[1]");
  // A body goes as it is, with no Content-Type of ours.
  EXPECT_EQ(requests[2].body, "plain text");
  // A Content-Type may be present, as the network library can add one of its own to a POST. The
  // check fails only if it claims application/json for a body whose type the caller did not state.
  EXPECT_FALSE(requests[2].headers.contains("content-type") &&
               requests[2].headers.value("content-type") == "application/json");
  EXPECT_EQ(requests[3].body, QByteArray("\x01\x02", 2));
  EXPECT_EQ(requests[4].method, "GET");
  EXPECT_TRUE(requests[4].body.isEmpty());
  // Asks the server to send the body uncompressed.
  EXPECT_EQ(requests[4].headers.value("accept-encoding"), "identity");
}

// Two servers are needed: one speaks TLS with a certificate it signed itself, the other plain HTTP
// as the target of a redirect away from https.
class Https : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tls.is_listening()) << tls.error().toStdString();
    ASSERT_TRUE(plain.is_listening());
  }
  TestHttpServer tls{TestHttpServer::Tls::self_signed};
  TestHttpServer plain;
};

TEST_F(Https, SelfSignedCertificateIsRefused) {
  tls.route("/m", TestRoute::json(R"({"version":"9.0.0"})"));
  // No extra certificates are passed, so the self-signed one has no trusted issuer, the handshake
  // fails and the error is of kind unreachable.
  const std::string message = expect_http_error(
      [&] { _http_json(tls.url("/m").toString().toStdString()); }, Kind::unreachable);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(tls.request_count("/m"), 0);  // nothing was read past the handshake
}

TEST_F(Https, TrustedCertificateWorksAndHttpsNeverRedirectsToHttp) {
  tls.route("/m", TestRoute::json(R"({"version":"9.0.0"})"));
  tls.route("/down", TestRoute::redirect(plain.url_bytes("/m")));
  // The plain server has a good answer ready, so following the redirect would succeed and be
  // noticed, both by the missing error and by the request count.
  plain.route("/m", TestRoute::json(R"({"version":"6.0.0"})"));
  // Passing the server's own certificate as trusted is what lets the same kind of request succeed
  // here that is refused in the test above.
  const QList<QSslCertificate> trusted{tls.certificate()};
  EXPECT_EQ(_http_json(tls.url("/m").toString().toStdString(), "GET", {}, {}, {}, trusted),
            j(R"({"version":"9.0.0"})"));
  expect_http_error(
      [&] { _http_json(tls.url("/down").toString().toStdString(), "GET", {}, {}, {}, trusted); },
      Kind::redirect);
  EXPECT_EQ(plain.request_count("/m"), 0);
}

}  // namespace
}  // namespace vyrnak::app

namespace vyrnak::app {
namespace {

// The most memory this process has held so far.
qint64 peak_resident_bytes() {
  // ru_maxrss is a high-water mark and never falls during the life of the process. Linux gives it
  // in KiB, hence the factor 1024.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return qint64(usage.ru_maxrss) * 1024;
}

// Each row sets how the endless body is framed, where it goes and at which size the client has to
// give up.
struct EndlessCase {
  const char* name;
  bool chunked;
  bool to_sink;  // as the installer download, or kept as the manifest is
  qint64 max_body_bytes;
};

class EndlessAnswers : public HttpClient, public ::testing::WithParamInterface<EndlessCase> {};

// However fast the server sends, Qt's network thread does not read far ahead of the caller.
TEST_P(EndlessAnswers, KeepMemoryBounded) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: the peak is its own";
#endif
  const EndlessCase& c = GetParam();
  server.route("/small", TestRoute::json("[1]"));
  _http_json(url("/small"));  // Qt's network machinery set up before the idle size is taken
  TestRoute endless = TestRoute::json("[");
  endless.generated_bytes = qint64(64) << 30;
  // With no length announced, the client cannot refuse the answer from its header and must read
  // until its own limit is passed.
  endless.send_content_length = false;
  endless.chunked = c.chunked;
  server.route("/endless", endless);
  HttpRequest request;
  request.url = server.url("/endless");
  request.limits.max_body_bytes = c.max_body_bytes;
  // Switches the overall time limit off, so that a slow machine running through 512 MiB still ends
  // with too_large and not with a timeout.
  request.limits.overall_timeout = 0ms;
  // The bytes written here are discarded, so the download rows use up neither disk nor memory for
  // their content.
  QFile nowhere("/dev/null");
  ASSERT_TRUE(nowhere.open(QIODevice::WriteOnly));
  if (c.to_sink) request.sink = &nowhere;
  // A program thread that is busy now and then (painting, a slow disk) while Qt's network
  // thread goes on reading.
  int busy_turns = 5;
  request.progress = [&](qint64, qint64) {
    if (busy_turns-- > 0) std::this_thread::sleep_for(100ms);
    return true;
  };
  // Taken after the first small request and right before the large one. As the peak never falls,
  // the difference below is the growth caused by the transfer.
  const qint64 idle = peak_resident_bytes();
  expect_http_error([&] { http_request(request); }, Kind::too_large);
  // The download rows move 512 MiB, eight times this bound of 64 MiB, so holding the body in
  // memory would fail the test.
  EXPECT_LT(peak_resident_bytes() - idle, qint64(64) << 20);
  // Makes sure that the transfer really got as far as the limit; an early stop would keep the
  // memory low for the wrong reason.
  EXPECT_GE(server.body_bytes_sent(), c.max_body_bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, EndlessAnswers,
                         ::testing::Values(EndlessCase{"download", false, true, qint64(512) << 20},
                                           EndlessCase{"chunked_download", true, true,
                                                       qint64(512) << 20},
                                           EndlessCase{"manifest", false, false, 1 << 20},
                                           EndlessCase{"chunked_manifest", true, false, 1 << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vyrnak::app

namespace vyrnak::app {
namespace {

// Pairs the raw bytes of a status line's reason phrase with the text that the error message must
// show for them.
struct ReasonCase {
  const char* name;
  QByteArray sent;
  const char* shown;  // after "HTTP Error 404: "
};

class ReasonPhrases : public HttpClient, public ::testing::WithParamInterface<ReasonCase> {};

// A reason phrase is read as UTF-8, with U+FFFD for bytes that are not.
TEST_P(ReasonPhrases, AreReadAsUtf8) {
  TestRoute route = TestRoute::text(404, "x");
  // Replaces the phrase of the 404 answer with the row's raw bytes, which need not be valid UTF-8.
  route.reason = GetParam().sent;
  server.route("/r", route);
  const std::string message = expect_http_error([&] { _http_json(url("/r")); }, Kind::http_status);
  // The " (" after the phrase marks its end, so left-over or extra characters behind the expected
  // text also fail the test.
  EXPECT_EQ(message.rfind(std::string("HTTP Error 404: ") + GetParam().shown + " (", 0), 0u)
      << message;
}

// A sequence cut off after two of its three bytes, E2 80, gives a single U+FFFD and not one per
// byte. The Latin-1 byte E9 is not guessed to be an accented letter but replaced as well.
INSTANTIATE_TEST_SUITE_P(
    Table, ReasonPhrases,
    ::testing::Values(ReasonCase{"ascii", "Not Found", "Not Found"},
                      ReasonCase{"two_byte", "Nicht gefunden \xC3\xBC", "Nicht gefunden \u00FC"},
                      ReasonCase{"three_byte", "Gone \xE2\x80\x93 away", "Gone \u2013 away"},
                      ReasonCase{"four_byte", "Lost \xF0\x9F\x94\xA5", "Lost \U0001F525"},
                      ReasonCase{"bad_byte", "bad \xFF byte", "bad \uFFFD byte"},
                      ReasonCase{"cut_sequence", "cut \xE2\x80", "cut \uFFFD"},
                      ReasonCase{"latin1_is_not_utf8", "caf\xE9", "caf\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vyrnak::app
