// Objects the shell keeps on the page's behalf (images, menus, menu items),
// named by resource ids until the page closes them.
//
// One lock guards the table and the objects in it: menu objects are mutable
// and link to each other, so every menu operation runs as one step under it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/guarded.h"

namespace pivlo::services::core {

using ResourceId = std::uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceMap {
 public:
  // Ids start at 1 and are not reused while the previous holder is still open.
  ResourceId add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(ResourceId rid) const;
  template <class T>
  std::shared_ptr<T> get_as(ResourceId rid) const {
    return std::dynamic_pointer_cast<T>(get(rid));
  }
  // False when the id names nothing.
  bool close(ResourceId rid);
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<ResourceId, std::shared_ptr<Resource>> entries_;
  ResourceId next_ = 1;
};

using ResourceTable = Guarded<ResourceMap>;

// The page-visible failure for an id that names no open resource.
std::string invalid_resource_error(ResourceId rid);

}  // namespace pivlo::services::core
