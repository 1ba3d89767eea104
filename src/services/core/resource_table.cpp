/*
 * Backs ResourceTable: add hands out the next free nonzero id from a counter, get gives null for
 * an unknown id, and close erases.
 */
#include "services/core/resource_table.h"

namespace pivlo::services::core {

ResourceId ResourceMap::add(std::shared_ptr<Resource> resource) {
  // Skip 0 and ids still held after the counter wraps.
  while (next_ == 0 || entries_.contains(next_)) ++next_;
  // E.g. when next_ is the uint32 maximum, this add returns it and next_ wraps to 0; the next add
  // skips 0, and skips 1 while it is open.
  ResourceId rid = next_++;
  entries_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceMap::get(ResourceId rid) const {
  auto it = entries_.find(rid);
  return it == entries_.end() ? nullptr : it->second;
}

bool ResourceMap::close(ResourceId rid) { return entries_.erase(rid) > 0; }

std::string invalid_resource_error(ResourceId rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}

}  // namespace pivlo::services::core
