// Fuzzes the access decision with arbitrary identifiers, labels and calling
// page addresses, and checks what must hold for every call.
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "access/access_authority.h"
#include "access/command_identifier.h"
#include "access/grant_resolution.h"

namespace {

using namespace pivlo;

// Prints the failing expression and its line, then aborts so the fuzzer records a crash;
// do-while(0) makes the macro one statement, usable after an unbraced if.
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      __builtin_printf("check failed: %s (line %d)\n", #cond, __LINE__); \
      std::abort();                                                      \
    }                                                                    \
  } while (0)

// Resolves the grant tables for the production address, notes every command with grants and those
// with exactly two, then moves the tables into an authority for the given frontend.
struct World {
  explicit World(const char* frontend) {
    auto tables = access::resolve_grant_tables(*url::parse("https://app.pivlo.io/"));
    CHECK(tables.has_value());
    for (const auto& [command, grants] : tables->grants) {
      granted.insert(command);
      // A command with exactly two grants is counted as callable from remote pages; the remote
      // branch of the checks requires an admitted remote command to be in this set.
      if (grants.size() == 2) remote_granted.insert(command);
    }
    // The authority is built in the body after the tables are read, which is why it is held in an
    // optional; tables must not be used after this move.
    authority.emplace(std::move(*tables), url::parse(frontend),
                      access::AccessAuthority::shell_content_address(), registry);
  }
  // Members are initialised before the constructor body, so registry already exists when it is
  // passed to the authority.
  const access::CustomSchemeRegistry registry{"ipc", "shell"};
  std::optional<access::AccessAuthority> authority;
  std::set<std::string, std::less<>> granted, remote_granted;
};

bool production_page(const url::Url& u) {
  return u.scheme == "https" && u.host && *u.host == "app.pivlo.io";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once per fuzz process; the low bit of the first byte chooses between them.
  static World release("https://app.pivlo.io/");
  static World development("http://localhost:5173/");

  // Input: one byte choosing the build, then identifier, window label,
  // webview label and calling page address separated by newlines.
  if (size == 0) return 0;
  World& world = (data[0] & 1) ? release : development;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Returns text up to the next newline; once no newline is left, rest empties and later fields
  // come back empty, so "x\nmain" gives command "x", window "main", and empty webview and page.
  const auto field = [&rest]() {
    const auto end = rest.find('\n');
    std::string out(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return out;
  };
  const std::string command = field();
  const std::string window = field();
  const std::string webview = field();
  const std::string page(rest);
  const auto call_url = url::parse(page);
  if (!call_url) return 0;  // the bridge only checks calls with a parsed origin

  const access::AccessAuthority& authority = *world.authority;
  // Classified here as well as inside decide(), so grants resolved for the same origin can be
  // compared with the decision.
  const access::CallOrigin origin = authority.classify_call_origin(*call_url);
  const bool local = std::holds_alternative<access::LocalCall>(origin);
  const auto grants = authority.resolve_grants(command, window, webview, origin);
  const access::AccessDecision decision = authority.decide(command, window, webview, *call_url);
  const auto split = access::split_plugin_command(command);

  // A refusal carries the exact ACL message, has no grants, is never the channel fetch command,
  // and refuses an unsplit application command only from a remote page.
  if (const auto* refused = std::get_if<access::Refused>(&decision)) {
    CHECK(refused->message == "Command " + command + " not allowed by ACL");
    CHECK(!grants);
    CHECK(command != access::kChannelFetchCommand);
    CHECK(split || !local);
    return 0;
  }
  const auto& admitted = std::get<access::Admitted>(decision);
  if (!admitted.plugin) {
    // Application commands pass only from local pages: nothing grants them.
    CHECK(!split && local && admitted.command == command && admitted.grants.empty());
    return 0;
  }
  CHECK(split && admitted.plugin == split->plugin && admitted.command == split->command);
  // The channel fetch command is admitted without the table, so the grant checks below do not
  // apply to it.
  if (command == access::kChannelFetchCommand) return 0;
  // Anything else went through the table: granted, in `main`, from the right pages.
  CHECK(grants && grants->size() == admitted.grants.size() && !admitted.grants.empty());
  CHECK(world.granted.contains(command));
  CHECK(window == "main");
  // Local pages get a single local-origin grant; remote pages must be on the https production host
  // and get a remote-origin grant first.
  if (local) {
    CHECK(admitted.grants.size() == 1 &&
          std::holds_alternative<access::LocalOrigin>(admitted.grants[0].origin));
  } else {
    CHECK(world.remote_granted.contains(command) && production_page(*call_url));
    CHECK(std::holds_alternative<access::RemoteOrigin>(admitted.grants[0].origin));
  }
  return 0;
}
