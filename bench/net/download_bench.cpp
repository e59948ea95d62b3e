// Download throughput over loopback HTTPS: our HttpClient::stream vs the curl command line, both
// fetching the same body from the same fake server in the same run. Prints medians and the ratio.
//   build/bench/bench/net/net_download_bench [MiB]
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/http.hpp"
#include "testing/fake_server.hpp"

using namespace velq;
using Clock = std::chrono::steady_clock;

// Needs at least one value, since an empty vector has no middle element. It sorts its own copy.
static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 128;
  fakes::ensure_tls();
  auto& pki = fakes::TestPki::shared();
  auto srv = fakes::FakeServer::start({.cert = pki.leaf({"files.test"})}).value();
  // Shifting by 20 turns MiB into bytes: 128 becomes 134217728.
  const std::string body(mib << 20, 'x');
  srv->on("GET", "/big", [&](const fakes::RecordedRequest&) { return fakes::Reply{.body = body}; });

  // Connections for files.test:443 go to the fake server's port, while the URL keeps the name its
  // certificate was issued for.
  net::HttpSeam seam{.extra_ca_file = pki.ca_file(), .connect_to = {{"files.test", 443, srv->port()}}};
  auto client =
      net::HttpClient::create({.proxy = net::ProxyMode::none, .buffer_size = 256 * 1024, .seam = seam}).value();
  // Mirrors our client's setup: same CA file, same redirection, no proxy, and the body thrown
  // away.
  const std::string curl = "curl -s --noproxy '*' --cacert " + pki.ca_file() +
                           " --connect-to files.test:443:127.0.0.1:" + std::to_string(srv->port()) +
                           " -o /dev/null https://files.test/big";

  std::vector<double> ours, theirs;
  for (int run = 0; run < 5; ++run) {
    std::size_t got = 0;
    auto t0 = Clock::now();
    auto r = client.stream({.url = "https://files.test/big"}, {.on_data = [&](std::string_view c) {
                             got += c.size();
                             return true;
                           }});
    ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    // The byte count is checked too, so a short body cannot pass as a fast download.
    if (!r || got != body.size()) {
      std::fprintf(stderr, "our download failed\n");
      return 1;
    }
    t0 = Clock::now();
    const int rc = std::system(curl.c_str());
    // This time includes starting a shell and the curl process.
    theirs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (rc != 0) {
      // Prints the raw wait status: on Linux, curl's exit code 7 appears as 1792.
      std::fprintf(stderr, "curl failed (%d)\n", rc);
      return 1;
    }
  }
  const double a = median(ours), b = median(theirs);
  std::printf("%-28s %10s %10s\n", "download (loopback HTTPS)", "median s", "MB/s");
  std::printf("%-28s %10.3f %10.0f\n", "ours: HttpClient::stream", a, double(body.size()) / a / 1e6);
  std::printf("%-28s %10.3f %10.0f\n", "reference: curl CLI", b, double(body.size()) / b / 1e6);
  // A ratio of times, so below 1 means ours was faster.
  std::printf("%-28s %10.2f\n", "ratio ours / curl", a / b);
  return 0;
}
