// A stand-in for the application's start, for tests and benchmarks: the
// start-up check at the socket path in PIVLO_SI_PATH and, as the running
// instance, the listener. One line on standard output per happening:
//   listening | handed-off | unguarded <diagnostic> | handoff <{"cwd","args"}> |
//   log <diagnostic> | stopped
// SIGTERM is the orderly exit. PIVLO_SI_READ_TIMEOUT_MS shortens the listener's wait for a peer.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "services/single_instance/handoff.h"
#include "services/single_instance/process_arguments.h"
#include "services/single_instance/rendezvous.h"
#include "services/single_instance/single_instance_plugin.h"

namespace si = pivlo::services::single_instance;

namespace {

std::mutex output_mutex;

void say(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void wait_for_sigterm(const sigset_t& set) {
  int sig = 0;
  sigwait(&set, &sig);
}

}  // namespace

int main(int argc, char** argv) {
  pivlo::services::set_process_arguments(argc, argv);
  const char* path = std::getenv("PIVLO_SI_PATH");
  if (path == nullptr) return 2;

  // Blocked before any thread starts, so that only sigwait sees it.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  auto outcome = si::check_in(path, pivlo::services::launch_handoff_message());
  if (std::holds_alternative<si::HandedOff>(outcome)) {
    say("handed-off");
    return 0;
  }
  if (auto* unguarded = std::get_if<si::Unguarded>(&outcome)) {
    say("unguarded " + unguarded->diagnostic);
    wait_for_sigterm(set);
    say("stopped");
    return 0;
  }
  auto listener = std::get<std::shared_ptr<si::Listener>>(outcome);
  say("listening");
  const char* timeout = std::getenv("PIVLO_SI_READ_TIMEOUT_MS");
  const std::chrono::milliseconds read_timeout =
      timeout ? std::chrono::milliseconds(std::atoi(timeout)) : si::kHandoffReadTimeout;
  std::thread serving([listener, read_timeout] {
    listener->serve(
        [](si::Handoff handoff) {
          nlohmann::json line{{"cwd", handoff.cwd}, {"args", handoff.arguments}};
          say("handoff " + line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        },
        [](std::string_view text) { say("log " + std::string(text)); }, read_timeout);
  });
  wait_for_sigterm(set);
  listener->stop();
  serving.join();
  say("stopped");
  return 0;
}
