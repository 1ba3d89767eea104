// Fuzzes the `ipc` scheme request parser. Input layout: first byte picks the method and
// whether the web view is alive; then the path line, header lines "name:value" up to an empty
// line, and the body. Checks that every outcome is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "bridge/ipc_request.h"

using namespace pivlo;

namespace {

std::string_view next_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kMethods[] = {"POST", "OPTIONS", "GET", "post"};
  const std::string_view method = kMethods[data[0] & 3];
  const bool alive = (data[0] & 4) == 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view path = next_line(rest);
  platform::Headers headers;
  while (!rest.empty()) {
    const std::string_view line = next_line(rest);
    if (line.empty()) break;
    const auto colon = line.find(':');
    headers.emplace_back(
        std::string(line.substr(0, colon)),
        colon == std::string_view::npos ? "" : std::string(line.substr(colon + 1)));
  }
  const platform::Bytes body(rest.begin(), rest.end());
  const bridge::IpcRequestOutcome outcome =
      bridge::parse_ipc_request(bridge::IpcRequest{method, path, headers, body, alive});
  if (const auto* call = std::get_if<bridge::Call>(&outcome)) {
    check(method == "POST" && alive);
    check(utf8_lossy(call->identifier) == call->identifier);
    // What the dispatcher would answer must serialise.
    (void)bridge::answer_response(command::Answer{true, std::string("null")});
    if (const auto* json = std::get_if<nlohmann::json>(&call->body)) (void)json->dump();
  } else {
    const auto& response = std::get<bridge::ImmediateResponse>(outcome).response;
    check(response.status == 200 || response.status == 405 || response.status == 500);
    check(bridge::find_header(response.headers, "Access-Control-Allow-Origin") != nullptr);
  }
  return 0;
}
