// The "path" core plugin: the path resolver's operations for the page, and the
// page script that publishes the platform's path separators.
#include <unistd.h>

#include <array>
#include <string_view>

#include "command/invocation.h"
#include "services/core/args.h"
#include "services/core/command_support.h"
#include "services/core/path_resolver.h"
#include "services/core/plugins.h"

namespace pivlo::embedded {
extern const std::string_view path_separators_js;
}

namespace pivlo::services::core {

namespace {

// Falls back to "/" when getcwd fails, for instance when the path does not fit in 4096 bytes.
std::string working_directory() {
  std::array<char, 4096> buffer{};
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return buffer.data();
}

JsonResult resolve_directory(const AppInfo& app, const command::Invocation& inv) {
  // The directory code goes through base_directory_from_code; codes outside the enum's range are
  // rejected with an invalid-argument error.
  auto code = uint_arg(inv, "directory");
  if (!code) return std::unexpected(code.error());
  auto directory = paths::base_directory_from_code(*code);
  if (!directory)
    return std::unexpected(command::invalid_args_error(
        inv.command, "directory", "unknown base directory " + std::to_string(*code)));
  auto path = inv.optional_arg<std::string>("path");
  if (!path) return std::unexpected(path.error());
  auto base = paths::base_directory(*directory, app.identifier, paths::process_environment());
  if (!base) return std::unexpected(base.error());
  // An absent or empty path gives the base itself; otherwise the path is joined and normalised, so
  // base "/d" with "a/../b" gives "/d/b".
  if (!*path || (*path)->empty()) return *base;
  return paths::join({*base, **path});
}

// Commands over one `path` argument.
using PathOp = nlohmann::json (*)(const std::string& path);

struct PathQuery {
  const char* command;
  PathOp op;
};

// Commands that take only `path`; the loop below registers each with the same argument handling.
constexpr PathQuery kPathQueries[] = {
    {"normalize", [](const std::string& p) { return nlohmann::json(paths::normalize(p)); }},
    {"dirname", [](const std::string& p) { return nlohmann::json(paths::dirname(p)); }},
    {"extname", [](const std::string& p) { return nlohmann::json(paths::extname(p)); }},
    {"is_absolute", [](const std::string& p) { return nlohmann::json(paths::is_absolute(p)); }},
};

}  // namespace

command::Plugin make_path_plugin(AppInfo info) {
  command::PluginBuilder builder("path");
  // Published to the page at load so path separators are known there without a command call.
  builder.page_script(std::string(embedded::path_separators_js));
  builder.command("resolve_directory", [info = std::move(info)](command::Invocation inv) {
    answer(inv, resolve_directory(info, inv));
  });
  for (const auto& query : kPathQueries) {
    builder.command(query.command, [op = query.op](command::Invocation inv) {
      auto path = inv.arg<std::string>("path");
      answer(inv, path ? JsonResult(op(*path)) : std::unexpected(path.error()));
    });
  }
  builder.command("basename", [](command::Invocation inv) {
    auto path = inv.arg<std::string>("path");
    if (!path) return inv.responder.reject(path.error());
    auto ext = inv.optional_arg<std::string>("ext");
    if (!ext) return inv.responder.reject(ext.error());
    inv.responder.resolve(paths::basename(*path, ext->value_or("")));
  });
  builder.command("join", [](command::Invocation inv) {
    auto parts = inv.arg<std::vector<std::string>>("paths");
    answer(inv, parts ? JsonResult(paths::join(*parts)) : std::unexpected(parts.error()));
  });
  builder.command("resolve", [](command::Invocation inv) {
    auto parts = inv.arg<std::vector<std::string>>("paths");
    // The working directory is read at each call, so a later change of directory changes what
    // relative parts resolve against.
    answer(inv, parts ? JsonResult(paths::resolve(*parts, working_directory()))
                      : std::unexpected(parts.error()));
  });
  return finish_plugin(std::move(builder));
}

}  // namespace pivlo::services::core
