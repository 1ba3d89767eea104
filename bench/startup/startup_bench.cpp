// Start-up time and memory of the program next to a bare WebKitGTK window on the same page:
// the time from starting the process to the page's load event, and the resident memory of the
// process with its web engine processes once the page is loaded. Needs a display (Xvfb).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_http_server.h"

// Handed to posix_spawn so each subject inherits this process's environment, including the display
// it needs.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The bare window is given the address built from this port, while the test app gets no argument
// and must load this same address itself.
constexpr std::uint16_t kPort = 18474;  // the test build's development address
// The load handler requests /loaded, and the server below counts those requests; that count
// changing is how sample() sees the page finish.
constexpr const char* kPage = R"(<!doctype html><title>bench</title><h1>Bench page</h1>
<p>A plain page with a little script.</p>
<script>addEventListener('load', () => fetch('/loaded').catch(() => {}));</script>)";

std::map<int, int> parent_map() {
  std::map<int, int> parents;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    // atoi gives 0 for entries that are not numbers, such as "self", so only process directories
    // are read.
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces or ')', so the last ')' is used: "123 (Web
    // Content) S 100 ..." leaves "S 100 ...", read as state 'S' and parent 100.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    parents[pid] = ppid;
  }
  closedir(proc);
  return parents;
}

long rss_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Resident memory of a process and all its descendants (the web and network processes).
long tree_rss_kib(int root) {
  const auto parents = parent_map();
  std::vector<int> tree{root};
  // Breadth-first over one snapshot: each pid appended is itself scanned for children on a later
  // pass, so grandchildren are found too.
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, ppid] : parents)
      if (ppid == tree[i]) tree.push_back(pid);
  long total = 0;
  for (int pid : tree) total += rss_kib(pid);
  return total;
}

struct Sample {
  double load_ms = 0;
  long rss_kib = 0;
};

bool sample(const std::vector<std::string>& argv, std::atomic<int>& loads, Sample& out) {
  // Taken before the spawn, so only a load that happens after this start can change the count.
  const int before = loads.load();
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The subject's standard error goes to /dev/null so its logging does not mix with the bench
  // output.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const auto start = Clock::now();
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return false;
  posix_spawn_file_actions_destroy(&actions);
  while (loads.load() == before && Clock::now() - start < 60s) std::this_thread::sleep_for(1ms);
  // After the 60-second limit, loaded is false; load_ms is still filled in, but the caller stops
  // on false.
  const bool loaded = loads.load() != before;
  out.load_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::this_thread::sleep_for(1500ms);  // let the page settle
  out.rss_kib = tree_rss_kib(pid);
  // Only the root gets SIGTERM; the pause after reaping it gives its engine processes time to go
  // before the next start.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(300ms);
  return loaded;
}

// Needs at least one value; with an even count it takes the upper middle, so for four values it
// returns the third smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // --smoke sets one run and --runs=N sets N; when both appear, the later argument wins.
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) runs = 1;
    if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::atoi(argv[i] + 7);
  }
  std::atomic<int> loads{0};
  auto server = pivlo::loopback::LoopbackHttpServer::start(
      kPort,
      [&loads](const pivlo::loopback::HttpRequest& request)
          -> std::optional<pivlo::loopback::HttpResponse> {
        if (request.path == "/") return pivlo::loopback::HttpResponse{200, "text/html", kPage, {}};
        if (request.path == "/loaded") {
          ++loads;
          return pivlo::loopback::HttpResponse{204, "text/plain", "", {}};
        }
        // Any other path is left unanswered by this handler.
        return std::nullopt;
      });
  if (!server) {
    std::fprintf(stderr, "bench: %s\n", server.error().c_str());
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(kPort) + "/";
  // Order matters: index 0 is the program and index 1 the bare window in the ratio and figure
  // lines.
  struct Subject {
    const char* name;
    std::vector<std::string> argv;
    std::vector<double> load_ms, rss_mib;
  } subjects[] = {{"pivlo", {PIVLO_TEST_APP}, {}, {}},
                  {"bare WebKitGTK window", {PIVLO_BARE_WINDOW, url}, {}, {}}};
  // The subjects alternate within each run, so drift in machine load falls on both alike.
  for (int run = 0; run < runs; ++run) {
    for (auto& subject : subjects) {
      // Each start begins without a socket file left at this path by the previous run.
      unlink("/tmp/io_pivlo_desktop_test_si.sock");
      Sample s;
      if (!sample(subject.argv, loads, s)) {
        std::fprintf(stderr, "bench: %s did not load the page\n", subject.name);
        return 1;
      }
      subject.load_ms.push_back(s.load_ms);
      // KiB to MiB: 204800 KiB becomes 200.0.
      subject.rss_mib.push_back(s.rss_kib / 1024.0);
    }
  }
  std::printf("%-24s %14s %18s\n", "", "start→load ms", "RSS MiB (tree)");
  for (auto& subject : subjects)
    std::printf("%-24s %14.1f %18.1f\n", subject.name, median(subject.load_ms),
                median(subject.rss_mib));
  // A ratio above 1 means the program is slower to load or uses more memory than the bare window.
  std::printf("%-24s %14.2f %18.2f\n", "ratio pivlo / bare",
              median(subjects[0].load_ms) / median(subjects[1].load_ms),
              median(subjects[0].rss_mib) / median(subjects[1].rss_mib));
  std::printf("(medians of %d runs)\n", runs);
  // For bench/run.sh, which sets these beside each other round by round.
  std::printf("figure startup.pivlo_load_ms %.1f\nfigure startup.bare_load_ms %.1f\n",
              median(subjects[0].load_ms), median(subjects[1].load_ms));
  std::printf("figure startup.pivlo_rss_mib %.1f\nfigure startup.bare_rss_mib %.1f\n",
              median(subjects[0].rss_mib), median(subjects[1].rss_mib));
  return 0;
}
