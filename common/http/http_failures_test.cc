// The client's failures: no answer, broken bodies, time limits, certificates, proxies.
#include <gtest/gtest.h>
#include <httplib.h>

#include "common/http/client_test_util.h"
#include "common/http/http_client.h"
#include "tests/support/local_server.h"
#include "tests/support/raw_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_ca.h"

namespace zellport {
namespace {

using testing::Collector;
using testing::LocalServer;
using testing::RawServer;
using testing::RequestLog;

// Failure cases, each sent with an overall limit so a test cannot hang on a silent peer.
class HttpFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::clearTransportEnv(env_); }

  Result<HttpResponse> get(const std::string& url,
                           std::chrono::milliseconds overall = std::chrono::seconds(15)) {
    HttpRequest r;
    r.method = "GET";
    r.url = url;
    r.overallTimeout = overall;
    return client_->send(r, body_);
  }

  testing::ScopedEnv env_;
  std::unique_ptr<HttpClient> client_ = makeHttpClient();
  Collector body_;
};

// unusedPort gives a port with nothing listening, so the connect is refused. In the error the
// password becomes "***" while the user name stays.
TEST_F(HttpFailureTest, ConnectionRefusedNamesTheURLWithoutPassword) {
  int port = testing::unusedPort();
  std::string where = "127.0.0.1:" + std::to_string(port);
  auto resp = get("http://alice:s3cret@" + where + "/x");
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message(), "Get \"http://alice:***@" + where + "/x\": dial tcp " + where +
                                        ": connect: connection refused");
}

TEST_F(HttpFailureTest, RefusesUnsafeRequestsBeforeSending) {
  RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false);
  // Each value holds a control character: a line feed, a carriage return, a NUL and DEL (0x7f).
  // The NUL case uses the two-argument string constructor, since a C string would end at the NUL.
  for (std::string token : {std::string("t\nX-Injected: 1"), std::string("t\r"),
                            std::string("t\0", 2), std::string("t\x7f")}) {
    HttpRequest r;
    r.method = "POST";
    r.url = srv.url("/v1");
    r.headers = {{"Authorization", "Bearer " + token}};
    auto resp = client_->send(r, body_);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "Post \"" + srv.url("/v1") +
                                          "\": net/http: invalid header field value for " +
                                          "\"Authorization\"");
  }
  // An ftp URL is refused by its scheme before any connect.
  auto resp = get("ftp://127.0.0.1/x");
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message(),
            "Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\"");
  // Zero connections proves that none of the refused requests reached the server.
  EXPECT_EQ(srv.connections(), 0);
}

// With false the server closes without a reply, which gives "EOF". With true it keeps the
// connection silent, so only the 500 ms overall limit ends the wait for headers.
TEST_F(HttpFailureTest, AnswersThatNeverCome) {
  RawServer closes("", false);
  auto resp = get(closes.url("/"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message(), "Get \"" + closes.url("/") + "\": EOF");

  RawServer silent("", true);
  resp = get(silent.url("/"), std::chrono::milliseconds(500));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message(),
            "Get \"" + silent.url("/") +
                "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
}

TEST_F(HttpFailureTest, BodyCutShortOrStalled) {
  // The head declares 100 bytes but only "abc" follows. The three bytes reach the handler, send
  // succeeds, and the shortfall shows up in bodyError.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc";
  RawServer cut(head, false);
  auto resp = get(cut.url("/"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(body_.body, "abc");
  ASSERT_TRUE(resp->bodyError);
  EXPECT_EQ(resp->bodyError->message(), "unexpected EOF");

  RawServer stalled(head, true);
  // A fresh collector, so the second body is not appended to the first.
  body_ = Collector();
  resp = get(stalled.url("/"), std::chrono::milliseconds(500));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(body_.body, "abc");
  ASSERT_TRUE(resp->bodyError);
  EXPECT_EQ(
      resp->bodyError->message(),
      "context deadline exceeded (Client.Timeout or context cancellation while reading body)");
}

// The TLS peer never answers the handshake. The 30 s connect limit is far above the 300 ms
// handshake limit, so the handshake limit is the one that fires, up to about a second late.
TEST_F(HttpFailureTest, TlsHandshakeLimit) {
  RawServer mute("", true, false);
  HttpRequest r;
  r.method = "GET";
  r.url = "https://127.0.0.1:" + std::to_string(mute.port()) + "/";
  r.connectTimeout = std::chrono::seconds(30);
  r.tlsHandshakeTimeout = std::chrono::milliseconds(300);
  auto resp = client_->send(r, body_);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message(), "Get \"" + r.url + "\": net/http: TLS handshake timeout");
}

// dir_ is declared before certs_, so the directory exists by the time makeTestCertificates writes
// into it; members are built in declaration order.
class HttpsTest : public HttpFailureTest {
 protected:
  testing::TempDir dir_;
  testing::TestCertificates certs_ = testing::makeTestCertificates(dir_.path());
};

TEST_F(HttpsTest, VerifiesAgainstTheCertificateFile) {
  LocalServer srv(certs_);
  srv.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  srv.start();

  auto resp = get(srv.url("/"));  // the system's authorities do not know the test CA
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().message().starts_with("Get \"" + srv.url("/") +
                                                 "\": tls: failed to verify certificate: "))
      << resp.error().message();

  // SSL_CERT_FILE is read at each send, so setting it between calls takes effect on the next one.
  env_.set("SSL_CERT_FILE", certs_.caFile);
  resp = get(srv.url("/"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(body_.body, "secure");
  // The same certificate must also verify under the localhost name.
  resp = get(srv.localhostUrl("/"));
  ASSERT_TRUE(resp) << resp.error().message();
}

// An https answer redirects to a plain http server; the second request must carry no Referer.
TEST_F(HttpsTest, NoRefererFromHttpsToHttp) {
  env_.set("SSL_CERT_FILE", certs_.caFile);
  RequestLog log;
  LocalServer plain;
  plain.server().Get("/end",
                     [&](const httplib::Request& req, httplib::Response&) { log.add(req); });
  plain.start();
  LocalServer secure(certs_);
  secure.server().Get("/start", [&](const httplib::Request& req, httplib::Response& res) {
    log.add(req);
    res.status = 302;
    res.set_header("Location", plain.url("/end"));
  });
  secure.start();
  auto resp = get(secure.url("/start"));
  ASSERT_TRUE(resp) << resp.error().message();
  auto seen = log.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[1].has("Referer"));
}

// The proxy is an ordinary server: a proxied request reaches it with the absolute URL as its
// target, while direct requests arrive with only the path.
TEST_F(HttpFailureTest, ProxyFromTheEnvironment) {
  RequestLog viaProxy;
  LocalServer proxy;
  proxy.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    viaProxy.add(req);
    res.set_content("proxied", "text/plain");
  });
  proxy.start();
  RequestLog direct;
  LocalServer origin;
  origin.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    direct.add(req);
    res.set_content("direct", "text/plain");
  });
  origin.start();
  // Set after the servers start; the client reads it at the next send.
  env_.set("http_proxy", proxy.url());

  // A name that no resolver knows: only the proxy can reach it.
  auto resp = get("http://registry.zellport.test/v1/x");
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(body_.body, "proxied");
  ASSERT_EQ(viaProxy.all().size(), 1u);
  EXPECT_EQ(viaProxy.all()[0].target, "http://registry.zellport.test/v1/x");

  // Loopback is reached directly; 0.0.0.0 is not loopback, but reaches this machine too.
  std::string port = std::to_string(origin.port());
  ASSERT_TRUE(get(origin.url("/loop")));
  ASSERT_TRUE(get("http://0.0.0.0:" + port + "/any"));
  env_.set("NO_PROXY", "example.com, 0.0.0.0");
  ASSERT_TRUE(get("http://0.0.0.0:" + port + "/bypass"));
  auto proxied = viaProxy.all();
  ASSERT_EQ(proxied.size(), 2u);
  EXPECT_EQ(proxied[1].target, "http://0.0.0.0:" + port + "/any");
  auto seen = direct.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/loop");
  EXPECT_EQ(seen[1].target, "/bypass");
}

}  // namespace
}  // namespace zellport
