// Second launches, measured: how long a later launch takes from exec to its
// exit with status 0, against the first launch's time to its window, and a
// burst of fifty launches at once, every one of which must arrive.
//
//   second_launch_bench [--smoke]
//
// Part 1 uses the stand-in probe (the rendezvous alone, no display needed).
// Part 2 runs the application's test build; it needs a display (xvfb-run).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "loopback_http_server.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pivlo::testing::ChildProcess;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Summary {
  double median = 0, p90 = 0, max = 0;
};
// Sorts a copy; an empty input gives all zeros. The median is the element at size / 2 and p90 the
// one at size × 9 / 10: with 30 samples, indices 15 and 27, and the max is index 29.
Summary summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return {};
  return {samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.back()};
}

// Launches `argv` `count` times at once; returns how many exited with 0 and the wall time.
std::pair<int, double> burst(const std::vector<std::string>& argv_base, int count,
                             const ChildProcess::Options& options) {
  // All children are started before any is waited for, so they really overlap. Each gets its own
  // burst-i argument, so their handoffs can be told apart. A launch that has not exited within 60
  // s compares unequal to 0 and is not counted.
  const auto start = Clock::now();
  std::vector<std::unique_ptr<ChildProcess>> launches;
  for (int i = 0; i < count; ++i) {
    auto argv = argv_base;
    argv.push_back("burst-" + std::to_string(i));
    launches.push_back(std::make_unique<ChildProcess>(argv, options));
  }
  int zero = 0;
  for (auto& launch : launches) zero += launch->wait_exit(60s) == 0 ? 1 : 0;
  return {zero, ms_since(start)};
}

bool probe_part(int rounds, int burst_size) {
  // The path carries the pid so runs at the same time do not collide. Any leftover file from an
  // earlier run is removed before the listener binds.
  const std::string path = "/tmp/pivlo_dl_bench_" + std::to_string(::getpid()) + "_si.sock";
  std::filesystem::remove(path);
  ChildProcess::Options options;
  options.env = {"PIVLO_SI_PATH=" + path};
  ChildProcess listener({SI_PROBE}, options);
  // The listener must announce itself within 5 s; a missing line counts as an empty string.
  if (listener.read_line(5s).value_or("") != "listening") {
    std::printf("probe: listener did not start\n");
    return false;
  }
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    ChildProcess launch({SI_PROBE, "round"}, options);
    if (launch.wait_exit(10s) != 0) {
      std::printf("probe: a second launch did not exit with 0\n");
      return false;
    }
    samples.push_back(ms_since(start));
    // Each timed launch must be matched by a handoff at the listener before the next round, so no
    // sample counts a launch whose message was lost.
    if (!listener.wait_for_prefix("handoff ", 5s)) {
      std::printf("probe: a handoff was lost\n");
      return false;
    }
  }
  auto s = summarise(samples);
  std::printf(
      "probe second launch, exec to exit 0 (%d runs): median %.2f ms, p90 %.2f ms, max %.2f ms\n",
      rounds, s.median, s.p90, s.max);

  // The burst's own output is thrown away so fifty children do not interleave on the terminal.
  options.output_file = "/dev/null";
  auto [zero, wall] = burst({SI_PROBE}, burst_size, options);
  std::set<std::string> received;
  // Collects distinct burst tags until all have arrived, or until 10 s pass with no handoff. The
  // tag runs up to the next double quote: a line containing "burst-7" yields burst-7, and without
  // a closing quote the rest of the line is taken.
  while (static_cast<int>(received.size()) < burst_size) {
    auto line = listener.wait_for_prefix("handoff ", 10s);
    if (!line) break;
    auto at = line->find("burst-");
    if (at != std::string::npos) received.insert(line->substr(at, line->find('"', at) - at));
  }
  std::printf(
      "probe burst of %d launches at once: %d exited with 0, %zu distinct handoffs received, "
      "%.1f ms wall\n",
      burst_size, zero, received.size(), wall);
  listener.signal(SIGTERM);
  listener.wait_exit(5s);
  // The part passes only if every burst launch exited with 0 and every tag arrived.
  return zero == burst_size && static_cast<int>(received.size()) == burst_size;
}

bool app_part(int rounds, int burst_size) {
  // With no display the part is skipped and counts as passed.
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("app: skipped (no DISPLAY; run under xvfb-run)\n");
    return true;
  }
  auto server = pivlo::loopback::LoopbackHttpServer::start(TEST_APP_PORT);
  if (!server) {
    std::printf("app: loopback server: %s\n", server.error().c_str());
    return false;
  }
  (*server)->serve("/",
                   {200, "text/html; charset=utf-8", "<!doctype html><title>bench</title>", {}});
  // A fresh per-pid home and XDG directories keep the application's state apart from the user's
  // and from other runs. They are removed at the end.
  const std::string home = "/tmp/pivlo_dl_bench_home_" + std::to_string(::getpid());
  std::filesystem::create_directories(home);
  ChildProcess::Options options;
  options.env = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/share",
                 "XDG_CONFIG_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/cache"};
  options.output_file = home + "/app.log";

  // First launch: exec until a visible window titled "pivlo" exists (polled with xdotool).
  const auto start = Clock::now();
  ChildProcess first({TEST_APP}, options);
  double to_window = -1;
  {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
      // Any non-empty output from a search for a visible window with exactly that title counts as
      // the window being there. The search repeats about every 5 ms for up to 60 s.
      ChildProcess search({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^pivlo$"}, {});
      auto line = search.read_line(5s);
      search.wait_exit(5s);
      if (line && !line->empty()) {
        to_window = ms_since(start);
        break;
      }
      ::usleep(5000);
    }
  }
  if (to_window < 0) {
    std::printf("app: the first instance's window never appeared\n");
    return false;
  }
  std::printf("app first launch, exec to visible window: %.1f ms\n", to_window);

  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    const auto t = Clock::now();
    ChildProcess launch({TEST_APP, "second"}, options);
    if (launch.wait_exit(30s) != 0) {
      std::printf("app: a second launch did not exit with 0\n");
      return false;
    }
    samples.push_back(ms_since(t));
  }
  auto s = summarise(samples);
  // The last figure is the median second launch divided by the first launch's time to its window.
  std::printf(
      "app second launch, exec to exit 0 (%d runs): median %.1f ms, p90 %.1f ms, max %.1f ms"
      " = %.2f x the first launch's time to window (target <= 0.3)\n",
      rounds, s.median, s.p90, s.max, s.median / to_window);

  auto [zero, wall] = burst({TEST_APP}, burst_size, options);
  // A zero-length wait that returns no status means the first instance survived the burst.
  const bool alive = !first.wait_exit(0ms).has_value();
  std::printf("app burst of %d launches at once: %d exited with 0 in %.1f ms; first instance %s\n",
              burst_size, zero, wall, alive ? "still running" : "GONE");
  first.signal(SIGTERM);  // orderly: the socket file goes with it
  // SIGKILL is sent only if the orderly stop has not finished within 20 s.
  if (!first.wait_exit(20s)) {
    first.signal(SIGKILL);
    first.wait_exit(5s);
  }
  std::filesystem::remove_all(home);
  return zero == burst_size && alive;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int rounds = smoke ? 3 : 30;
  const int burst_size = smoke ? 5 : 50;
  bool ok = probe_part(rounds, burst_size);
  // app_part is called before the && is evaluated, so it runs even when the probe part failed.
  ok = app_part(smoke ? 2 : 10, burst_size) && ok;
  return ok ? 0 : 1;
}
