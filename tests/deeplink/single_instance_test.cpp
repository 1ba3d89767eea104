// The single-instance rendezvous with real processes and real Unix sockets:
// the start-up check in each state the socket path can be in, the listener's
// handling of what arrives, the owner-only, same-user rules, and a launch that
// only asks the running instance to quit.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "services/single_instance/handoff.h"
#include "services/single_instance/quit_request.h"
#include "services/single_instance/rendezvous.h"
#include "services/single_instance/socket_path.h"

namespace pivlo {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::ChildProcess;
namespace si = services::single_instance;

// ---- the pure parts ----

TEST(SocketPath, FollowsTheIdentifier) {
  // Each case pairs an identifier with the path socket_path_for must give; going by these cases,
  // each dot and hyphen becomes one underscore ("a..b--c" keeps four underscores in a row), case
  // and existing underscores are kept, and the result is placed under /tmp with "_si.sock"
  // appended.
  struct Case {
    const char* identifier;
    const char* path;
  } cases[] = {
      {"io.pivlo.desktop", "/tmp/io_pivlo_desktop_si.sock"},
      {"com.my-app.x", "/tmp/com_my_app_x_si.sock"},
      {"plain", "/tmp/plain_si.sock"},
      {"a..b--c", "/tmp/a__b__c_si.sock"},
      {"Io.Pivlo_Desktop", "/tmp/Io_Pivlo_Desktop_si.sock"},
  };
  // Streaming the identifier after a failed check names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(si::socket_path_for(c.identifier), c.path) << c.identifier;
}

// The first NUL pair separates the working directory from the arguments, and the rest splits on
// single NULs, so empty arguments survive. For example, "a\0\0\0b" gives cwd "a" and the remainder
// "\0b", which splits into "" and "b". Bytes with no NUL pair, and the empty string, decode to an
// empty cwd and one empty argument.
TEST(HandoffMessage, SplitsAtTheFirstDoubleNul) {
  struct Case {
    std::string bytes;
    std::string cwd;
    std::vector<std::string> args;
  } cases[] = {
      {"/home/u\0\0/bin/app\0x\0\0y"s, "/home/u", {"/bin/app", "x", "", "y"}},
      {"no-double-nul\0here"s, "", {""}},
      {"", "", {""}},
      {"\0\0"s, "", {""}},
      {"/cwd\0\0"s, "/cwd", {""}},
      {"a\0\0\0b"s, "a", {"", "b"}},
      {"a\0\0b\0\0c"s, "a", {"b", "", "c"}},
      {"/c\0\0/app\0"s, "/c", {"/app", ""}},
      {"/caf\xc3\xa9\0\0\xe2\x80\xa8\0\xf0\x9f\x98\x80"s,
       "/caf\xc3\xa9",
       {"\xe2\x80\xa8", "\xf0\x9f\x98\x80"}},
  };
  // PrintToString renders the embedded NULs and high bytes readably in failure messages.
  for (const auto& c : cases) {
    auto decoded = si::decode_handoff(c.bytes);
    ASSERT_TRUE(decoded.has_value()) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded->cwd, c.cwd) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded->arguments, c.args) << ::testing::PrintToString(c.bytes);
  }
}

// decode_handoff must reject the whole message when any part is not strict UTF-8, even when the
// bad bytes are only in the arguments, as in the second case.
TEST(HandoffMessage, RefusesBytesThatAreNotUtf8) {
  const std::string cases[] = {
      "\xff"s,              // never in UTF-8
      "/c\0\0\xc0\xaf"s,    // overlong '/'
      "\xed\xa0\x80"s,      // a surrogate
      "\xf4\x90\x80\x80"s,  // past U+10FFFF
      "\xe2\x82"s,          // cut short
      "\x80"s,              // a lone continuation byte
  };
  for (const auto& bytes : cases) {
    EXPECT_FALSE(si::decode_handoff(bytes).has_value()) << ::testing::PrintToString(bytes);
  }
}

// The empty argument after the program and the trailing empty one are the ones a NUL-separated
// form could lose. The space in "/work dir" checks that the cwd is not split.
TEST(HandoffMessage, EncodingRoundTripsEmptyArguments) {
  std::vector<std::string> args{"/usr/bin/pivlo", "", "pivlo://cb?x", ""};
  auto decoded = si::decode_handoff(si::encode_handoff("/work dir", args));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->arguments, args);
  EXPECT_EQ(decoded->cwd, "/work dir");
}

// ---- processes ----

class Rendezvous : public ::testing::Test {
 protected:
  // The pid keeps concurrent test binaries apart, and the counter keeps tests within one process
  // apart. The remove clears a file left behind by a run that was killed.
  void SetUp() override {
    static std::atomic<int> counter{0};
    path_ = "/tmp/pivlo_dl_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) +
            "_si.sock";
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }

  // as_nobody wraps the whole command, after the extra arguments are appended, so the probe runs
  // as the nobody user. read_timeout_ms, when set, is passed to the probe to shorten the
  // listener's read deadline.
  std::unique_ptr<ChildProcess> probe(std::vector<std::string> extra_args = {},
                                      std::string cwd = {}, bool as_nobody = false,
                                      std::string read_timeout_ms = {}) {
    std::vector<std::string> argv{SI_PROBE};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    if (as_nobody) argv = ChildProcess::as_user_nobody(argv);
    ChildProcess::Options options;
    options.cwd = std::move(cwd);
    options.env = {"PIVLO_SI_PATH=" + path_};
    if (!read_timeout_ms.empty())
      options.env.push_back("PIVLO_SI_READ_TIMEOUT_MS=" + read_timeout_ms);
    auto child = std::make_unique<ChildProcess>(argv, options);
    // A failed spawn is only reported; the child is still returned, so the caller's own checks
    // fail too.
    EXPECT_TRUE(child->started());
    return child;
  }

  // "listening" as the first line means this probe won the check-in and bound the socket, so every
  // later launch in the test finds a running instance. "<nothing>" marks a timeout in the failure
  // message.
  std::unique_ptr<ChildProcess> listening_probe(bool as_nobody = false,
                                                std::string read_timeout_ms = {}) {
    auto child = probe({}, {}, as_nobody, std::move(read_timeout_ms));
    auto first = child->read_line(5s);
    EXPECT_EQ(first.value_or("<nothing>"), "listening");
    return child;
  }

  // A bare client connection, as an older, broken or stuck launcher might make.
  int connect_raw() {
    // connect_raw skips the handoff encoder, so tests can send malformed, silent or oversized
    // data. SOCK_CLOEXEC keeps the descriptor out of children started later.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size-1 bytes into the zeroed address leaves a terminating NUL.
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
        << std::strerror(errno);
    return fd;
  }

  // Sends `bytes` and closes.
  void send_raw(const std::string& bytes) {
    int fd = connect_raw();
    // Closing right after the write is what marks the message as complete. The silent peer in the
    // stuck-peer test never closes, and it is reported as having sent no complete message.
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  // Probe lines have the form "handoff " followed by JSON with "cwd" and "args". The caller must
  // pass a line that starts with this prefix.
  static nlohmann::json handoff_of(const std::string& line) {
    return nlohmann::json::parse(line.substr(std::strlen("handoff ")));
  }

  std::string path_;
};

TEST_F(Rendezvous, SecondLaunchHandsOverArgumentsAndWorkingDirectoryAndExitsZero) {
  auto first = listening_probe();

  struct stat st {};
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Only the permission bits are compared. 0600 is what stops another user's launch at connect, as
  // AnotherUserCannotReachOurOwnerOnlySocket shows.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the socket file is owner-only";
  EXPECT_EQ(st.st_uid, ::geteuid());

  const std::string cwd = std::filesystem::temp_directory_path() / "pivlo dl cwd";
  std::filesystem::create_directories(cwd);
  // The empty middle argument and the space in the cwd must both come through unchanged.
  auto second = probe({"first", "", "pivlo://cb?code=abc#x"}, cwd);
  EXPECT_EQ(second->read_line(5s).value_or("<nothing>"), "handed-off");
  EXPECT_EQ(second->wait_exit(5s), 0);

  // wait_for_prefix skips any other output the first probe prints before the handoff line.
  auto line = first->wait_for_prefix("handoff ", 5s);
  ASSERT_TRUE(line.has_value());
  auto handoff = handoff_of(*line);
  EXPECT_EQ(handoff["cwd"], cwd);
  // The probe's own path arrives as the first argument, as argv[0] would.
  EXPECT_EQ(handoff["args"], nlohmann::json({SI_PROBE, "first", "", "pivlo://cb?code=abc#x"}));
  std::filesystem::remove(cwd);
}

// SIGKILL gives the instance no chance to remove its file, so a socket file remains with nothing
// listening on it. The next start must take the path over instead of failing to notify.
TEST_F(Rendezvous, StaleSocketOfAKilledInstanceIsTakenOver) {
  {
    auto crashed = listening_probe();
    crashed->signal(SIGKILL);
    crashed->wait_exit(5s);
  }
  // symlink_status checks that the socket file itself exists, without following it.
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path_)));

  auto next = listening_probe();
  auto later = probe({"again"});
  EXPECT_EQ(later->wait_exit(5s), 0);
  auto line = next->wait_for_prefix("handoff ", 5s);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(handoff_of(*line)["args"], nlohmann::json({SI_PROBE, "again"}));
}

TEST_F(Rendezvous, RegularFileAtThePathMeansNotifyFailureAndIsKept) {
  { std::ofstream(path_) << "keep me"; }
  auto child = probe();
  // The tail of the message is the system error text for a connect to something that is not a
  // socket.
  EXPECT_EQ(child->read_line(5s).value_or("<nothing>"),
            "unguarded single_instance failed to notify - launching normally: "
            "Socket operation on non-socket");
  // It runs on as an ordinary process.
  EXPECT_FALSE(child->wait_exit(200ms).has_value());
  // The regular file's content must be left exactly as it was written.
  std::ifstream in(path_);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep me");
}

TEST_F(Rendezvous, SymbolicLinkAtThePathIsNeverFollowedWithOurArguments) {
  // A socket of our own user elsewhere, and a link planted at the rendezvous path leading to it.
  const std::string elsewhere = path_ + ".elsewhere";
  std::filesystem::remove(elsewhere);
  const std::string own_path = path_;
  // path_ is swapped for a moment so that listening_probe binds at the link target instead.
  path_ = elsewhere;
  auto target = listening_probe();
  path_ = own_path;
  // The link leads to a live socket of the same user, so following it would succeed. A refusal can
  // therefore only come from the check on the path's type.
  std::filesystem::create_symlink(elsewhere, path_);

  auto launch = probe({"secret-argument"});
  EXPECT_EQ(launch->read_line(5s).value_or("<nothing>"),
            "unguarded single_instance failed to notify - launching normally: "
            "the socket path is a symbolic link");
  EXPECT_FALSE(launch->wait_exit(200ms).has_value()) << "runs on, unguarded";
  // The link is left as it is, and nothing of ours reached the socket behind it.
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  target->signal(SIGTERM);
  // After SIGTERM, drain collects the target's remaining output. No line may be a handoff or
  // contain the argument.
  for (const auto& line : target->drain(2s)) {
    EXPECT_EQ(line.rfind("handoff", 0), std::string::npos) << line;
    EXPECT_EQ(line.find("secret-argument"), std::string::npos) << line;
  }
  launch->signal(SIGTERM);
  std::filesystem::remove(elsewhere);
}

TEST_F(Rendezvous, InstanceOfAnotherUserIsNeverHandedOurArguments) {
  auto theirs = listening_probe(/*as_nobody=*/true);
  struct stat st {};
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  // The socket file's owner confirms that the listener really runs under the other user.
  ASSERT_EQ(st.st_uid, 65534u);

  auto ours = probe({"secret-argument"});
  auto line = ours->read_line(5s);
  ASSERT_TRUE(line.has_value());
  // The launch can reach this socket, so the refusal comes from checking the listener's uid. The
  // loop at the end checks that the argument never appeared in the listener's output.
  EXPECT_EQ(*line,
            "unguarded single_instance failed to notify - launching normally: "
            "the listening process belongs to another user (uid 65534)");
  EXPECT_FALSE(ours->wait_exit(200ms).has_value()) << "runs on, unguarded";

  theirs->signal(SIGTERM);
  for (const auto& l : theirs->drain(2s)) EXPECT_EQ(l.find("secret-argument"), std::string::npos);
}

TEST_F(Rendezvous, ListenerDropsConnectionsOfAnotherUser) {
  // Root may connect to any socket file; the listener (nobody) still refuses the peer.
  auto theirs = listening_probe(/*as_nobody=*/true);
  // The message is well formed, so only the listener's check of the peer's uid can stop it.
  send_raw("/root\0\0/bin/x\0injected"s);
  auto line = theirs->wait_for_prefix("log ", 5s);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line,
            "log single_instance failed to be notified: connection from another user (uid 0) "
            "refused");
  theirs->signal(SIGTERM);
  for (const auto& l : theirs->drain(2s)) EXPECT_EQ(l.rfind("handoff", 0), std::string::npos);
}

TEST_F(Rendezvous, AnotherUserCannotReachOurOwnerOnlySocket) {
  auto ours = listening_probe();
  auto theirs = probe({"from-nobody"}, {}, /*as_nobody=*/true);
  // Here the owner-only mode stops the nobody launch at connect, and the reason is the system's
  // permission-denied text.
  EXPECT_EQ(theirs->read_line(5s).value_or("<nothing>"),
            "unguarded single_instance failed to notify - launching normally: Permission denied");
  theirs->signal(SIGTERM);
  ours->signal(SIGTERM);
  for (const auto& l : ours->drain(2s)) EXPECT_EQ(l.rfind("handoff", 0), std::string::npos);
}

TEST_F(Rendezvous, ListenerReadsWhatArrivesAndDropsWhatIsNotUtf8) {
  auto listener = listening_probe();
  send_raw("bytes without a double nul");
  send_raw("\xff\xfe not utf-8");
  // The listener handles the three messages in order. The first has no NUL pair and yields an
  // empty cwd and one empty argument. The second is dropped with a log line. The third is decoded.
  send_raw("/w\0\0/app\0\0last"s);

  auto first = listener->wait_for_prefix("handoff ", 5s);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(handoff_of(*first), nlohmann::json({{"cwd", ""}, {"args", {""}}}));

  // read_line takes the very next line, so the order of the probe's output is checked as well.
  auto dropped = listener->read_line(5s);
  ASSERT_TRUE(dropped.has_value());
  EXPECT_EQ(dropped->rfind("log single_instance failed to be notified: invalid utf-8", 0), 0u)
      << *dropped;

  auto third = listener->read_line(5s);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(handoff_of(*third), nlohmann::json({{"cwd", "/w"}, {"args", {"/app", "", "last"}}}));
}

TEST_F(Rendezvous, StuckOrOversizedPeerIsDroppedAndLaterLaunchesStillArrive) {
  // The read deadline is cut to 1000 ms. A silent peer and a flooding peer must both be dropped,
  // and the message sent after them must still arrive.
  auto listener = listening_probe(false, "1000");
  const int silent = connect_raw();  // connects, never writes, never closes
  const int flooding = connect_raw();
  std::thread flood([flooding] {
    // 64 KiB chunks are sent until just over 5 MiB, which is past the 4194304-byte limit in the
    // expected log. The loop stops at the first failed send. MSG_NOSIGNAL keeps a send on a closed
    // connection from raising SIGPIPE in the test.
    const std::string chunk(1 << 16, 'x');
    for (std::size_t sent = 0; sent <= 5u * 1024 * 1024; sent += chunk.size())
      if (::send(flooding, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
  });
  send_raw("/w\0\0/app\0\0after"s);

  // The expected order is the order of connecting: the message sent last is reported only after
  // both bad peers have been dropped.
  auto stuck = listener->read_line(5s);
  ASSERT_TRUE(stuck.has_value());
  EXPECT_EQ(*stuck,
            "log single_instance failed to be notified: no complete message within 1000 ms");
  auto oversized = listener->read_line(5s);
  ASSERT_TRUE(oversized.has_value());
  EXPECT_EQ(*oversized,
            "log single_instance failed to be notified: message longer than 4194304 bytes");
  auto later = listener->read_line(5s);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(handoff_of(*later), nlohmann::json({{"cwd", "/w"}, {"args", {"/app", "", "after"}}}));
  // The thread is joined before the descriptors are closed, so it never sends on a closed
  // descriptor.
  flood.join();
  ::close(silent);
  ::close(flooding);
}

// An instance on its way out removes its socket file and stops accepting; a launch that had
// connected just before waits in the socket's queue and is dropped unread when that instance
// ends. The launch notices (its connection is reset, not closed after reading) and tries again:
// there is no instance any more, so it becomes the running one.
TEST_F(Rendezvous, LaunchDroppedByAnInstanceOnItsWayOutBecomesTheRunningInstance) {
  // check_in runs in process here. The first caller holds a Listener, which owns the socket.
  si::CheckIn first = si::check_in(path_, si::encode_handoff("/", {"/app"}));
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<si::Listener>>(first));

  std::atomic<bool> done{false};
  si::CheckIn second;
  std::thread launch([&] {
    second = si::check_in(path_, si::encode_handoff("/", {"/app", "pivlo://cb?code=late"}));
    done = true;
  });
  // Still waiting: it is connected and queued at an instance that does not accept.
  std::this_thread::sleep_for(500ms);
  // check_in must not return while its connection is only queued, unread.
  EXPECT_FALSE(done.load()) << "the launch did not wait for its message to be taken";

  // stop ends accepting and removes the socket file, leaving the queued connection pending.
  std::get<std::shared_ptr<si::Listener>>(first)->stop();
  // Replacing the variant drops this reference to the Listener. The queued connection is then
  // expected to be reset, so the second check_in tries again.
  first = si::NotRunning{};  // the instance ends, its queue unread
  launch.join();
  auto* listener = std::get_if<std::shared_ptr<si::Listener>>(&second);
  // A reset connection must not count as a handover. The second check_in has to come back holding
  // the socket itself.
  ASSERT_TRUE(listener != nullptr) << "the dropped launch counted itself as handed over";
  // The socket file now present is the one the second launch bound.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path_)));
  (*listener)->stop();
}

TEST_F(Rendezvous, OrderlyExitRemovesTheSocketFile) {
  auto listener = listening_probe();
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path_)));
  listener->signal(SIGTERM);
  // The probe prints "stopped" once its listener has shut down on SIGTERM.
  EXPECT_EQ(listener->wait_for_prefix("stopped", 5s).value_or("<nothing>"), "stopped");
  EXPECT_EQ(listener->wait_exit(5s), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path_)));
}

TEST_F(Rendezvous, ExitLeavesAFileThatIsNoLongerItsSocket) {
  auto listener = listening_probe();
  // The socket file is replaced by a regular file. On exit, the listener must see that the path is
  // no longer its socket and leave it in place.
  std::filesystem::remove(path_);
  { std::ofstream(path_) << "someone else's"; }
  listener->signal(SIGTERM);
  EXPECT_EQ(listener->wait_exit(5s), 0);
  EXPECT_TRUE(std::filesystem::exists(path_));
}

// ---- a launch that only asks the running instance to quit ----

class QuitRequest : public Rendezvous {
 protected:
  int request(std::chrono::milliseconds wait) {
    // request_quit sends the encoded "--quit" launch and reports failures through the callback
    // into logged_. wait bounds how long it waits for the instance to let go of its socket. It
    // returns 0 on success or when no instance is there, and 1 on failure.
    return si::request_quit(
        path_, si::encode_handoff("/", {"/usr/bin/pivlo", "--quit"}),
        [this](std::string_view text) { logged_.emplace_back(text); }, wait);
  }
  bool socket_file_exists() const {
    return std::filesystem::exists(std::filesystem::symlink_status(path_));
  }
  std::vector<std::string> logged_;
};

TEST_F(QuitRequest, WithoutARunningInstanceLeavesAtOnceAndNeverBecomesTheInstance) {
  // With no socket file, the request returns 0 at once and must not bind one.
  EXPECT_EQ(request(10s), 0);
  EXPECT_FALSE(socket_file_exists()) << "a quit request must not listen";

  // The socket of a crashed instance: nobody to quit either. The file is left to the next start.
  {
    auto crashed = listening_probe();
    crashed->signal(SIGKILL);
    crashed->wait_exit(5s);
  }
  // A dead socket also counts as no instance: the result is 0, nothing is logged, and the file is
  // left for the next start.
  EXPECT_EQ(request(10s), 0);
  EXPECT_TRUE(socket_file_exists());
  EXPECT_TRUE(logged_.empty());
}

TEST_F(QuitRequest, HandsOverTheOptionAndReturnsOnceTheInstanceLetGoOfItsSocket) {
  auto instance = listening_probe();
  std::optional<std::string> handoff;
  // The probe stands in for the application: it quits when the request arrives.
  std::thread quitting([&] {
    handoff = instance->wait_for_prefix("handoff ", 5s);
    // If the request returned right after handing over, still_there would read true during this
    // pause.
    std::this_thread::sleep_for(300ms);  // a request that does not wait would be back by now
    instance->signal(SIGTERM);
  });
  const int status = request(10s);
  // This is read before the join, so it reflects the moment request returned.
  const bool still_there = socket_file_exists();
  quitting.join();

  EXPECT_EQ(status, 0);
  EXPECT_FALSE(still_there) << "returned before the instance let go of the rendezvous";
  ASSERT_TRUE(handoff.has_value());
  EXPECT_EQ(handoff_of(*handoff)["args"], nlohmann::json({"/usr/bin/pivlo", "--quit"}));
  EXPECT_TRUE(logged_.empty());
}

TEST_F(QuitRequest, FailsWithAReasonWhenTheInstanceIsUnreachableOrDoesNotQuit) {
  // An older build takes the option for an ordinary launch and runs on.
  auto older = listening_probe();
  // This probe does not quit on a handoff, so the 300 ms wait runs out and the result is 1.
  EXPECT_EQ(request(300ms), 1);
  EXPECT_EQ(logged_, std::vector<std::string>{
                         "single_instance failed to ask the running instance to quit: it did not "
                         "quit within 300 ms"});
  older->signal(SIGTERM);
  older->wait_exit(5s);

  logged_.clear();
  { std::ofstream(path_) << "not a socket"; }
  // Unlike a missing or dead socket, a regular file at the path is a failure with the system's
  // reason.
  EXPECT_EQ(request(300ms), 1);
  EXPECT_EQ(logged_, std::vector<std::string>{"single_instance failed to ask the running instance "
                                              "to quit: Socket operation on non-socket"});
}

}  // namespace
}  // namespace pivlo
