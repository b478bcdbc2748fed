// registry_load: a load generator for zellport-registry's benchmark. Many clients grant
// distinct names (POST /v1/reservations) on a registry at 127.0.0.1 until a request count or a
// time limit is reached, then one line of figures goes to standard output:
//
//   requests=N granted=N other=N errors=N seconds=S grants_per_second=R p50_ms=X p99_ms=Y
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Any flag not given keeps its default. Port and token have no usable default, and parse rejects
// them when unset.
struct Options {
  int port = 0;
  std::string token;
  std::string domain = "example.com";
  std::string prefix = "load";
  int clients = 16;
  long requests = 10000;
  double seconds = 10;
  bool newConnections = false;  // one connection per request, as a launcher does
};

const char* kUsage =
    "usage: registry_load --port PORT --token TOKEN [--domain example.com] [--prefix load]\n"
    "                     [--clients 16] [--requests 10000] [--seconds 10] [--new-connections]\n";

// Every flag except --new-connections takes the next argument as its value; a flag missing its
// value, or an unknown flag, fails. Numbers go through atoi, atol or atof, so non-numeric text
// becomes 0 and is rejected by the range checks.
bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--new-connections") {
      o.newConnections = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    if (a == "--port") {
      o.port = std::atoi(v.c_str());
    } else if (a == "--token") {
      o.token = v;
    } else if (a == "--domain") {
      o.domain = v;
    } else if (a == "--prefix") {
      o.prefix = v;
    } else if (a == "--clients") {
      o.clients = std::atoi(v.c_str());
    } else if (a == "--requests") {
      o.requests = std::atol(v.c_str());
    } else if (a == "--seconds") {
      o.seconds = std::atof(v.c_str());
    } else {
      return false;
    }
  }
  return o.port > 0 && o.port < 65536 && !o.token.empty() && o.clients > 0 && o.requests > 0 &&
         o.seconds > 0;
}

// Shared by all clients. Each client adds its counts once under mu after finishing, so the request
// loop takes no lock.
struct Totals {
  std::mutex mu;
  long granted = 0, other = 0, errors = 0;
  std::vector<double> latenciesMs;
};

void runClient(const Options& o, int client, std::atomic<long>& next, Clock::time_point end,
               std::latch& start, Totals& totals) {
  httplib::Headers auth = {{"Authorization", "Bearer " + o.token}};
  long granted = 0, other = 0, errors = 0;
  std::vector<double> latencies;
  auto connect = [&] {
    auto cli = std::make_unique<httplib::Client>("127.0.0.1", o.port);
    cli->set_keep_alive(!o.newConnections);
    cli->set_tcp_nodelay(true);
    return cli;
  };
  // The client object is created before waiting on the latch, so its creation falls outside the
  // timed interval.
  auto cli = connect();
  start.arrive_and_wait();
  // next hands out request indices across all clients. A client stops once an index reaches
  // o.requests or the deadline passes, so at most o.requests requests are sent in total.
  for (long i = next++; i < o.requests && Clock::now() < end; i = next++) {
    if (o.newConnections) cli = connect();
    // Names combine client and index, for example load-3-42.example.com, and each index is handed
    // out once, so no two requests in a run ask for the same name.
    std::string body = R"({"domain":")" + o.prefix + "-" + std::to_string(client) + "-" +
                       std::to_string(i) + "." + o.domain +
                       R"(","duration":"1h0m0s","owner":"load)" + std::to_string(client) + R"("})";
    auto t0 = Clock::now();
    auto r = cli->Post("/v1/reservations", auth, body, "application/json");
    // Latency is recorded for failed requests too.
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!r) {
      ++errors;
      // After a transport failure the client object is rebuilt before the next request.
      cli = connect();
    } else if (r->status == 201) {
      ++granted;
    } else {
      ++other;
    }
  }
  std::lock_guard<std::mutex> lock(totals.mu);
  totals.granted += granted;
  totals.other += other;
  totals.errors += errors;
  totals.latenciesMs.insert(totals.latenciesMs.end(), latencies.begin(), latencies.end());
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::atomic<long> next{0};
  // The extra count is main's own, so timing starts only after every client has created its client
  // object.
  std::latch start(o.clients + 1);
  Totals totals;
  // The deadline is set before the threads start, so thread start-up uses part of the --seconds
  // budget.
  auto end = Clock::now() +
             std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  std::vector<std::thread> threads;
  for (int c = 0; c < o.clients; ++c) {
    threads.emplace_back([&, c] { runClient(o, c, next, end, start, totals); });
  }
  start.arrive_and_wait();
  auto t0 = Clock::now();
  for (auto& t : threads) t.join();
  // Seconds run from the latch opening to the last join. grants_per_second divides only granted
  // requests by this figure.
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  long requests = totals.granted + totals.other + totals.errors;
  std::printf(
      "requests=%ld granted=%ld other=%ld errors=%ld seconds=%.3f grants_per_second=%.0f "
      "p50_ms=%.2f p99_ms=%.2f\n",
      requests, totals.granted, totals.other, totals.errors, seconds,
      double(totals.granted) / seconds, percentile(totals.latenciesMs, 0.5),
      percentile(totals.latenciesMs, 0.99));
  // The exit status is 1 when any request failed or was not granted, so a run with refusals is
  // flagged.
  return totals.errors == 0 && totals.other == 0 ? 0 : 1;
}
