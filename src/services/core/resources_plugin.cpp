// The "resources" core plugin: the page closes the objects it no longer needs.
#include "command/invocation.h"
#include "services/core/args.h"
#include "services/core/plugins.h"

namespace pivlo::services::core {

command::Plugin make_resources_plugin(std::shared_ptr<ResourceTable> resources) {
  command::PluginBuilder builder("resources");
  builder.command("close", [resources](command::Invocation inv) {
    auto rid = uint_arg(inv, "rid");
    if (!rid) return inv.responder.reject(rid.error());
    if (!resources->lock()->close(*rid)) return inv.responder.reject(invalid_resource_error(*rid));
    inv.responder.resolve_null();
  });
  return finish_plugin(std::move(builder));
}

}  // namespace pivlo::services::core
