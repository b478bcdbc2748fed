/*
 * Exercises the client from makeHttpClient against a local httplib server. Each test registers
 * handlers that record what arrived in a RequestLog, starts the server, sends one request and then
 * checks both the returned HttpResponse and the requests the server saw. Before each test, SetUp
 * runs clearTransportEnv on the fixture's ScopedEnv, and the Collector body handler keeps what
 * begin received in `begun` and the body pieces in `body` for the checks afterwards.
 */
#include "common/http/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include "common/http/client_test_util.h"
#include "tests/support/gzip.h"
#include "tests/support/local_server.h"

namespace zellport {
namespace {

using testing::Collector;
using testing::gzipped;
using testing::LocalServer;
using testing::RequestLog;
using testing::SeenRequest;

// A new fixture, and so a new client, collector and log, is made for each test, so nothing carries
// over between tests.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::clearTransportEnv(env_); }

  // The body is 7 bytes, which the server must see as Content-Length 7. The 15 s overall limit
  // makes a server that never answers fail the test instead of blocking it.
  HttpRequest post(const std::string& url) {
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.headers = {{"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}};
    r.body = R"({"a":1})";
    r.overallTimeout = std::chrono::seconds(15);
    return r;
  }
  // Sends through the shared `body_` collector; tests that need their own handler call
  // `client_->send` directly.
  Result<HttpResponse> send(const HttpRequest& r) { return client_->send(r, body_); }

  testing::ScopedEnv env_;
  std::unique_ptr<HttpClient> client_ = makeHttpClient();
  Collector body_;
  RequestLog log_;
};

// One POST with no redirect: checks the response fields against what the handler set and the exact
// headers that reached the server.
TEST_F(HttpClientTest, SendsMethodHeadersAndBody) {
  LocalServer srv;
  srv.server().Post("/v1/x", [&](const httplib::Request& req, httplib::Response& res) {
    log_.add(req);
    res.status = 201;
    res.set_content("made", "application/octet-stream");
  });
  srv.start();
  auto resp = send(post(srv.url("/v1/x")));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->statusText, "201 Created");
  EXPECT_EQ(resp->url, srv.url("/v1/x"));
  EXPECT_FALSE(resp->bodyError);
  ASSERT_TRUE(body_.begun);
  EXPECT_EQ(body_.begun->status, 201);
  EXPECT_EQ(body_.body, "made");

  auto seen = log_.all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // 7 is the byte count of `{"a":1}`, sent even though the request set no Content-Length of its
  // own.
  EXPECT_EQ(seen[0].header("Content-Length"), "7");
  // Added by the client itself, not by the request.
  EXPECT_EQ(seen[0].header("Accept-Encoding"), "gzip");
  EXPECT_TRUE(seen[0].has("User-Agent"));
  // None of these may be added by the client; Referer only appears on a request that follows a
  // redirect.
  for (const char* absent : {"Accept", "Expect", "Cookie", "Referer"}) {
    EXPECT_FALSE(seen[0].has(absent)) << absent;
  }
}

// A 404 is still a response, not an error. The gzip body must come out expanded to its 3004 bytes
// (3000 'z' plus " end").
TEST_F(HttpClientTest, StatusTextAndCompressedBody) {
  LocalServer srv;
  srv.server().Get("/gone", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_header("Content-Encoding", "gzip");
    res.set_content(gzipped(std::string(3000, 'z') + " end"), "application/octet-stream");
  });
  srv.start();
  HttpRequest r;
  r.method = "GET";
  r.url = srv.url("/gone");
  auto resp = send(r);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->statusText, "404 Not Found");
  EXPECT_EQ(body_.body, std::string(3000, 'z') + " end");
}

// With `wantBody` false, begin returns false: the 100000-byte body stays unread and no bodyError
// is set. With `failWith`, the error returned from data becomes bodyError unchanged, while send
// itself still succeeds.
TEST_F(HttpClientTest, HandlerMayLeaveOrRefuseTheBody) {
  LocalServer srv;
  srv.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100000, 'b'), "application/octet-stream");
  });
  srv.start();
  HttpRequest r;
  r.method = "GET";
  r.url = srv.url("/");
  body_.wantBody = false;
  auto resp = send(r);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_FALSE(resp->bodyError);
  EXPECT_EQ(body_.body, "");

  Collector failing;
  failing.failWith = Error("write /tmp/x: no space left on device");
  resp = client_->send(r, failing);
  ASSERT_TRUE(resp) << resp.error().message();
  ASSERT_TRUE(resp->bodyError);
  EXPECT_EQ(resp->bodyError->message(), "write /tmp/x: no space left on device");
}

// Each redirect code with the method and body the following request must carry.
TEST_F(HttpClientTest, FollowsRedirectsByTheirCode) {
  struct Case {
    int code;
    std::string method;
    bool keepsBody;
  } cases[] = {{301, "GET", false},
               {302, "GET", false},
               {303, "GET", false},
               {307, "POST", true},
               {308, "POST", true}};
  // A fresh server and log for each code, so each log holds exactly the two requests of that case.
  for (const auto& c : cases) {
    RequestLog log;
    LocalServer srv;
    srv.server().Post("/start", [&](const httplib::Request& req, httplib::Response& res) {
      log.add(req);
      res.status = c.code;
      res.set_header("Location", "/end?from=start");
    });
    // /end answers both GET and POST, so the follow-up request arrives whichever method the client
    // uses.
    auto end = [&](const httplib::Request& req, httplib::Response& res) {
      log.add(req);
      res.set_content("done", "text/plain");
    };
    srv.server().Get("/end", end);
    srv.server().Post("/end", end);
    srv.start();
    Collector body;
    auto resp = client_->send(post(srv.url("/start")), body);
    ASSERT_TRUE(resp) << c.code << ": " << resp.error().message();
    EXPECT_EQ(resp->status, 200);
    // The relative Location "/end?from=start" is resolved against the server's URL, with its query
    // kept.
    EXPECT_EQ(resp->url, srv.url("/end?from=start"));
    EXPECT_EQ(body.body, "done");
    auto seen = log.all();
    ASSERT_EQ(seen.size(), 2u) << c.code;
    const SeenRequest& next = seen[1];
    EXPECT_EQ(next.method, c.method) << c.code;
    EXPECT_EQ(next.body, c.keepsBody ? R"({"a":1})" : "") << c.code;
    EXPECT_EQ(next.has("Content-Type"), c.keepsBody) << c.code;
    // The same host on both requests, so Authorization goes along and Referer is the first URL.
    EXPECT_EQ(next.header("Authorization"), "Bearer tok") << c.code;
    EXPECT_EQ(next.header("Referer"), srv.url("/start")) << c.code;
  }
}

// localhostUrl names the same server under another host name, so the hop leaves the first host and
// Authorization is dropped from then on.
TEST_F(HttpClientTest, CredentialsStayBehindOnceAnotherHostIsReached) {
  LocalServer srv;
  srv.server().Post("/start", [&](const httplib::Request& req, httplib::Response& res) {
    log_.add(req);
    res.status = 307;
    res.set_header("Location", srv.localhostUrl("/hop"));
  });
  srv.server().Post("/hop", [&](const httplib::Request& req, httplib::Response& res) {
    log_.add(req);
    res.status = 307;
    res.set_header("Location", srv.url("/end"));
  });
  srv.server().Post("/end", [&](const httplib::Request& req, httplib::Response& res) {
    log_.add(req);
    res.set_content("done", "text/plain");
  });
  srv.start();
  auto resp = send(post(srv.url("/start")));
  ASSERT_TRUE(resp) << resp.error().message();
  auto seen = log_.all();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  EXPECT_FALSE(seen[1].has("Authorization"));
  EXPECT_FALSE(seen[2].has("Authorization"));  // back on the first host, still without
  // A 307 still repeats the body even after the credentials have been dropped.
  EXPECT_EQ(seen[1].body, R"({"a":1})");
  EXPECT_EQ(seen[1].header("Referer"), srv.url("/start"));
  EXPECT_EQ(seen[2].header("Referer"), srv.localhostUrl("/hop"));
}

// A redirect code without a Location is handed back as the final answer, with its body.
TEST_F(HttpClientTest, RedirectWithoutLocationIsTheAnswer) {
  LocalServer srv;
  srv.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_content("nowhere", "text/plain");
  });
  srv.start();
  HttpRequest r;
  r.method = "GET";
  r.url = srv.url("/");
  auto resp = send(r);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 302);
  EXPECT_EQ(body_.body, "nowhere");
}

// A server whose /r/<n> redirects to /r/<n+1> while n < last, and answers 200 at `last`.
void serveChain(LocalServer& srv, RequestLog& log, int last) {
  srv.server().Get(R"(/r/(\d+))",
                   [&log, last](const httplib::Request& req, httplib::Response& res) {
                     log.add(req);
                     int n = std::stoi(req.matches[1]);
                     // With last = 10, /r/1 to /r/9 redirect and /r/10 answers, which makes ten
                     // requests in all.
                     if (n < last) {
                       res.status = 302;
                       res.set_header("Location", "/r/" + std::to_string(n + 1));
                     } else {
                       res.set_content("end", "text/plain");
                     }
                   });
}

// /r/1 to /r/10 are requested and /r/10 still redirects, so the tenth request is the last one
// allowed. The error names /r/10, and begin is never called.
TEST_F(HttpClientTest, TenRequestsAtMost) {
  LocalServer srv;
  serveChain(srv, log_, 1000);
  srv.start();
  HttpRequest r;
  r.method = "GET";
  r.url = srv.url("/r/1");
  auto resp = send(r);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message(), "Get \"" + srv.url("/r/10") + "\": stopped after 10 redirects");
  EXPECT_EQ(log_.all().size(), 10u);
  EXPECT_FALSE(body_.begun);
}

// Exactly ten requests, the most allowed, end in a 200, so the limit must not fire here.
TEST_F(HttpClientTest, NineRedirectsThenAnAnswer) {
  LocalServer srv;
  serveChain(srv, log_, 10);
  srv.start();
  HttpRequest r;
  r.method = "GET";
  r.url = srv.url("/r/1");
  auto resp = send(r);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(body_.body, "end");
  EXPECT_EQ(log_.all().size(), 10u);
}

}  // namespace
}  // namespace zellport
