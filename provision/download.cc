#include "provision/download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "common/http/http_client.h"
#include "common/path.h"
#include "provision/extract.h"
#include "provision/make_dirs.h"
#include "provision/platform.h"

namespace zellport {
namespace {

constexpr mode_t kDirMode = 0755;
constexpr mode_t kArchiveMode = 0644;
// Slow links get time to connect; a large download gets all the time it needs.
constexpr std::chrono::seconds kConnectTimeout{30};
constexpr std::chrono::seconds kTlsHandshakeTimeout{10};

// Writes all of `text` to standard output; a failure is ignored, as the notice is only news.
void printNotice(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Streams a 200 answer's body into the archive's temporary file. Nothing is created for any
// other answer.
class ArchiveBodyWriter : public HttpBodyHandler {
 public:
  explicit ArchiveBodyWriter(std::string archivePath) : archivePath_(std::move(archivePath)) {}

  bool begin(const HttpResponse& response) override {
    if (response.status != 200) return false;
    auto writer = AtomicFileWriter::open(archivePath_, kArchiveMode);
    if (!writer) {
      openError_ = std::move(writer).error();
      return false;
    }
    writer_.emplace(std::move(writer).value());
    return true;
  }

  Result<bool> data(std::string_view piece) override {
    auto written = writer_->write(piece.data(), piece.size());
    if (!written) return std::move(written).error();
    return true;
  }

  // Puts the complete body in place, or reports why there is none.
  Result<void> finish(const HttpResponse& response) {
    if (openError_) return *openError_;
    if (!writer_) return Error("download failed: no body received");
    if (response.bodyError) {
      writer_->abandon();
      return *response.bodyError;
    }
    return writer_->commit();
  }

 private:
  std::string archivePath_;
  std::optional<AtomicFileWriter> writer_;
  std::optional<Error> openError_;
};

}  // namespace

Result<std::string> downloadFRP(const std::string& cacheDir, const std::string& platform,
                                const std::string& releaseBaseURL) {
  const std::string archiveName = frpArchiveName(platform);
  const std::string downloads = joinPath({cacheDir, "frp", "downloads"});
  const std::string archivePath = joinPath({downloads, archiveName});

  struct stat st;
  if (::stat(archivePath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return archivePath;

  auto made = makeDirs(downloads, kDirMode);
  if (!made) return std::move(made).error();

  std::string url = releaseBaseURL;
  url.append("/v").append(frpVersion).append("/").append(archiveName);
  printNotice("Downloading " + url + "\n");

  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.connectTimeout = kConnectTimeout;
  request.tlsHandshakeTimeout = kTlsHandshakeTimeout;
  ArchiveBodyWriter body(archivePath);
  auto response = makeHttpClient()->send(request, body);
  if (!response) return std::move(response).error();
  if (response->status != 200) return Error("download failed: " + response->statusText);
  auto finished = body.finish(*response);
  if (!finished) return std::move(finished).error();
  return archivePath;
}

}  // namespace zellport
