#include "registry/reserve.h"

#include <chrono>

#include "common/duration.h"
#include "common/http/http_client.h"
#include "common/http/url.h"
#include "common/unicode.h"
#include "registry/conflict.h"
#include "registry/request_body.h"

namespace zellport {
namespace {

constexpr std::chrono::seconds kReserveTimeout{15};
// Of an unexpected answer, only the start of the body goes into the message.
constexpr size_t kErrorBodyLimit = 4096;

// Collects the answer's body: all of it for a conflict, the first kErrorBodyLimit bytes for
// other failures, nothing for a granted reservation. Read failures are ignored: whatever
// arrived is used.
class AnswerBody final : public HttpBodyHandler {
 public:
  bool begin(const HttpResponse& response) override {
    status_ = response.status;
    if (status_ == 200 || status_ == 201) return false;
    limit_ = status_ == 409 ? std::string::npos : kErrorBodyLimit;
    return true;
  }
  Result<bool> data(std::string_view piece) override {
    size_t room = limit_ - text_.size();
    text_.append(piece.substr(0, room));
    return text_.size() < limit_;
  }
  const std::string& text() const { return text_; }

 private:
  int status_ = 0;
  size_t limit_ = 0;
  std::string text_;
};

// The registry URL without its trailing slashes, then the reservations path.
std::string reservationsURL(const std::string& registryURL) {
  size_t end = registryURL.find_last_not_of('/');
  std::string base = end == std::string::npos ? "" : registryURL.substr(0, end + 1);
  return base + "/v1/reservations";
}

}  // namespace

Result<void> reserveDomain(const std::string& hostname, const Options& options) {
  HttpRequest request;
  request.method = "POST";
  request.url = reservationsURL(options.registryURL);
  if (auto parsed = parseURL(request.url); !parsed) return parsed.error();
  request.headers = {{"Authorization", "Bearer " + options.token},
                     {"Content-Type", "application/json"}};
  request.body = reservationBody(hostname, durationToText(options.duration), options.owner);
  request.overallTimeout = kReserveTimeout;

  AnswerBody body;
  auto response = makeHttpClient()->send(request, body);
  if (!response) return wrapError("reserve " + hostname, response.error());
  int status = response->status;
  if (status == 200 || status == 201) return ok();
  if (status == 409) return Error(conflictMessage(hostname, readConflict(body.text())));
  return Error("reserve " + hostname + " failed: HTTP " + std::to_string(status) + " " +
               std::string(trimSpace(body.text())));
}

}  // namespace zellport
