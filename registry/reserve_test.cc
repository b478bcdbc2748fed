#include "registry/reserve.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <mutex>

#include "tests/support/gzip.h"
#include "tests/support/local_server.h"
#include "tests/support/raw_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_ca.h"

namespace zellport {
namespace {

using testing::gzipped;

using testing::LocalServer;

const std::string kHost = "app1.example.com";

struct Seen {
  std::string method, target, body;
  httplib::Headers headers;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "<none>" : it->second;
  }
};

// A registry on 127.0.0.1 whose every answer is given by the test.
class ReserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY",
                             "no_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
      env_.unset(name);
    }
    options_.token = "tok";
    options_.owner = "alice";
    options_.duration = kHour;
  }

  // Serves every method and path with `answer`, recording each request.
  void serve(LocalServer& srv,
             std::function<void(const httplib::Request&, httplib::Response&)> answer) {
    auto handler = [this, answer](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back({req.method, req.target, req.body, req.headers});
      }
      answer(req, res);
    };
    srv.server().Get(".*", handler);
    srv.server().Post(".*", handler);
    srv.start();
  }
  // Answers every request with `status` and `body`.
  void serve(LocalServer& srv, int status, std::string body = "") {
    serve(srv, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (!body.empty()) res.set_content(body, "application/octet-stream");
    });
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  // The error message of a reservation, or "granted".
  std::string reserve() {
    Result<void> result = reserveDomain(kHost, options_);
    return result ? "granted" : result.error().message();
  }

  testing::ScopedEnv env_;
  Options options_;
  std::mutex mu_;
  std::vector<Seen> seen_;
};

TEST_F(ReserveTest, SendsTheRequest) {
  LocalServer srv;
  serve(srv, 201);
  struct Case {
    std::string owner;
    Duration duration;
    std::string body;
  } cases[] = {
      {"alice", 90 * kMinute,
       R"({"domain":"app1.example.com","duration":"1h30m0s","owner":"alice"})"},
      {"<script>", 0,
       R"({"domain":"app1.example.com","duration":"0s","owner":"\u003cscript\u003e"})"},
      {"a\u2028b", -2 * kHour,
       R"({"domain":"app1.example.com","duration":"-2h0m0s","owner":"a\u2028b"})"},
      {"Zoë", kHour, "{\"domain\":\"app1.example.com\",\"duration\":\"1h0m0s\",\"owner\":\"Zoë\"}"},
      {"x\xffy", kHour, R"({"domain":"app1.example.com","duration":"1h0m0s","owner":"x\ufffdy"})"},
  };
  options_.registryURL = srv.url("/base///");
  for (const auto& c : cases) {
    options_.owner = c.owner;
    options_.duration = c.duration;
    EXPECT_EQ(reserve(), "granted");
    ASSERT_FALSE(seen().empty());
    Seen last = seen().back();
    EXPECT_EQ(last.body, c.body);
  }
  Seen first = seen().front();
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.target, "/base/v1/reservations");
  EXPECT_EQ(first.header("Authorization"), "Bearer tok");
  EXPECT_EQ(first.header("Content-Type"), "application/json");
  EXPECT_EQ(first.header("Content-Length"), std::to_string(first.body.size()));
  EXPECT_EQ(first.header("Accept-Encoding"), "gzip");
}

TEST_F(ReserveTest, AnswersByStatus) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {200, "ignored", "granted"},
      {201, "", "granted"},
      {202, "queued", "reserve app1.example.com failed: HTTP 202 queued"},
      {204, "", "reserve app1.example.com failed: HTTP 204 "},
      {500, "", "reserve app1.example.com failed: HTTP 500 "},
      {500, "\n\n  oops \r\n\n", "reserve app1.example.com failed: HTTP 500 oops"},
      {503, "\u00a0\u2003down\u3000\u0085", "reserve app1.example.com failed: HTTP 503 down"},
      {409, R"({"owner":"bob","error":"taken"})", "app1.example.com is already reserved by bob"},
      {409, R"({"error":"domain is held until noon"})", "domain is held until noon"},
      {409, R"({"Owner":"bob"})", "app1.example.com is already reserved by bob"},
      {409, "", "app1.example.com is already reserved"},
      {409, "<html>conflict</html>", "app1.example.com is already reserved"},
      {409, R"(["bob"])", "app1.example.com is already reserved"},
  };
  for (const auto& c : cases) {
    LocalServer srv;
    serve(srv, c.status, c.body);
    options_.registryURL = srv.url();
    EXPECT_EQ(reserve(), c.message) << c.status << " " << c.body;
  }
}

TEST_F(ReserveTest, LongAndCompressedErrorBodies) {
  std::string text = "\n " + std::string(4094, 'e') + " " + std::string(1000, 'f');
  LocalServer srv;
  serve(srv, [&](const httplib::Request& req, httplib::Response& res) {
    res.status = 500;
    if (req.target.starts_with("/gzip")) res.set_header("Content-Encoding", "gzip");
    res.set_content(req.target.starts_with("/gzip") ? gzipped(text) : text,
                    "application/octet-stream");
  });
  const std::string want = "reserve app1.example.com failed: HTTP 500 " + std::string(4094, 'e');
  options_.registryURL = srv.url("/plain");
  EXPECT_EQ(reserve(), want);
  options_.registryURL = srv.url("/gzip");
  EXPECT_EQ(reserve(), want);
}

TEST_F(ReserveTest, FollowsRedirects) {
  LocalServer srv;
  serve(srv, [&](const httplib::Request& req, httplib::Response& res) {
    if (req.target == "/see-other/v1/reservations") {
      res.status = 303;
      res.set_header("Location", "/done");
    } else if (req.target == "/same/v1/reservations") {
      res.status = 307;
      res.set_header("Location", "/done");
    } else if (req.target == "/away/v1/reservations") {
      res.status = 307;
      res.set_header("Location", srv.localhostUrl("/done"));
    } else {
      res.status = 201;
    }
  });
  struct Case {
    std::string path, method, body, auth;
  } cases[] = {
      {"/see-other", "GET", "", "Bearer tok"},
      {"/same", "POST", R"({"domain":"app1.example.com","duration":"1h0m0s","owner":"alice"})",
       "Bearer tok"},
      {"/away", "POST", R"({"domain":"app1.example.com","duration":"1h0m0s","owner":"alice"})",
       "<none>"},
  };
  for (const auto& c : cases) {
    seen_.clear();
    options_.registryURL = srv.url(c.path);
    EXPECT_EQ(reserve(), "granted") << c.path;
    auto all = seen();
    ASSERT_EQ(all.size(), 2u) << c.path;
    EXPECT_EQ(all[1].target, "/done");
    EXPECT_EQ(all[1].method, c.method) << c.path;
    EXPECT_EQ(all[1].body, c.body) << c.path;
    EXPECT_EQ(all[1].header("Content-Type"), c.body.empty() ? "<none>" : "application/json");
    EXPECT_EQ(all[1].header("Authorization"), c.auth) << c.path;
    EXPECT_EQ(all[1].header("Referer"), srv.url(c.path + "/v1/reservations")) << c.path;
  }
}

TEST_F(ReserveTest, TenRedirectsAreTheLimit) {
  LocalServer srv;
  serve(srv, [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/again");
  });
  options_.registryURL = srv.url();
  EXPECT_EQ(reserve(), "reserve app1.example.com: Post \"" + srv.url("/again") +
                           "\": stopped after 10 redirects");
  EXPECT_EQ(seen().size(), 10u);
}

TEST_F(ReserveTest, FailuresWithoutAnswerKeepTheirCause) {
  testing::RawServer srv("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", false);
  options_.registryURL = srv.url();
  for (const std::string token : {"t\nX-Evil: 1", "t\r"}) {
    options_.token = token;
    Result<void> result = reserveDomain(kHost, options_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "reserve app1.example.com: Post \"" + srv.url("/v1/reservations") +
                  "\": net/http: invalid header field value for \"Authorization\"");
    ASSERT_NE(result.error().cause(), nullptr);
    EXPECT_EQ(result.error().cause()->message(),
              "Post \"" + srv.url("/v1/reservations") +
                  "\": net/http: invalid header field value for \"Authorization\"");
  }
  EXPECT_EQ(srv.connections(), 0);

  int port = testing::unusedPort();
  options_.token = "tok";
  options_.registryURL = "http://bob:pw@127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_EQ(reserve(),
            "reserve app1.example.com: Post \"http://bob:***@127.0.0.1:" + std::to_string(port) +
                "/v1/reservations\": dial tcp 127.0.0.1:" + std::to_string(port) +
                ": connect: connection refused");
}

TEST_F(ReserveTest, UnparsableRegistryURL) {
  struct Case {
    std::string url, message;
  } cases[] = {
      {"registry.example.com",
       "parse \"registry.example.com/v1/reservations\": missing protocol scheme"},
      {"https://bad host", "parse \"https://bad host/v1/reservations\": bad hostname"},
      {"https://example.com\t/",
       "parse \"https://example.com\\t/v1/reservations\": "
       "net/url: invalid control character in URL"},
  };
  for (const auto& c : cases) {
    options_.registryURL = c.url;
    Result<void> result = reserveDomain(kHost, options_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(result.error().cause(), nullptr);
  }
}

TEST_F(ReserveTest, OverHttpsWithTheTestAuthority) {
  testing::TempDir dir;
  auto certs = testing::makeTestCertificates(dir.path());
  LocalServer srv(certs);
  serve(srv, 201);
  env_.set("SSL_CERT_FILE", certs.caFile);
  options_.registryURL = srv.url("/");
  EXPECT_EQ(reserve(), "granted");
  EXPECT_EQ(seen().size(), 1u);
}

TEST_F(ReserveTest, ProxyFromTheEnvironment) {
  LocalServer proxy;
  serve(proxy, 201);
  env_.set("HTTP_PROXY", proxy.url());
  // Only the proxy knows this name.
  options_.registryURL = "http://registry.zellport.test";
  EXPECT_EQ(reserve(), "granted");
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].target, "http://registry.zellport.test/v1/reservations");
  EXPECT_EQ(seen()[0].header("Authorization"), "Bearer tok");

  // 0.0.0.0 reaches this machine without being a loopback address, so only NO_PROXY keeps the
  // request away from the proxy.
  LocalServer registry;
  registry.server().Post("/v1/reservations", [](const httplib::Request&, httplib::Response& res) {
    res.status = 409;
    res.set_content(R"({"owner":"direct"})", "application/json");
  });
  registry.start();
  options_.registryURL = "http://0.0.0.0:" + std::to_string(registry.port());
  env_.set("NO_PROXY", "0.0.0.0");
  EXPECT_EQ(reserve(), "app1.example.com is already reserved by direct");
  EXPECT_EQ(seen().size(), 1u);
}

// The one slow test: a registry that accepts the connection and never answers.
TEST_F(ReserveTest, RegistryThatNeverAnswers) {
  testing::RawServer srv("", true);
  options_.registryURL = srv.url();
  Result<void> result = reserveDomain(kHost, options_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "reserve app1.example.com: Post \"" + srv.url("/v1/reservations") +
                "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  ASSERT_NE(result.error().cause(), nullptr);
}

}  // namespace
}  // namespace zellport
