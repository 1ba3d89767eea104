// Where a page call comes from: a local page (the frontend or the shell's own
// content), or a remote page with its URL.
#pragma once

#include <variant>

#include "url/url.h"

namespace pivlo::access {

struct LocalCall {};

struct RemoteCall {
  url::Url url;
};

using CallOrigin = std::variant<LocalCall, RemoteCall>;

}  // namespace pivlo::access
