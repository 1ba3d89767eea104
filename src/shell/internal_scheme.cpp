/*
 * Answers requests on the internal scheme from the built-in asset table. The request address loses
 * its internal origin, the remaining path is looked up with an index.html fallback, and every
 * response carries an Access-Control-Allow-Origin header set to the requesting window's page
 * origin.
 */
#include "shell/internal_scheme.h"

#include <string>

#include "config/built_in_context.h"
#include "shell/app.h"
#include "url/url.h"

namespace pivlo::shell {

namespace {

// The asset path: the request address without the internal origin.
std::string asset_path(const std::string& uri) {
  const std::string origin =
      std::string(kInternalScheme) + "://" + std::string(access::kShellContentHost);
  // An address outside the internal origin is used whole as the lookup path.
  if (uri.starts_with(origin)) return uri.substr(origin.size());
  return uri;
}

// Only the last path segment counts, so "a.b/c" has no extension and "x/y.js" has one.
bool has_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last.find('.') != std::string_view::npos;
}

const std::string* find_asset(const config::AssetTable& table, const std::string& path) {
  // Table keys have no leading slash, so "/app.js" is looked up as "app.js".
  std::string key = path.starts_with('/') ? path.substr(1) : path;
  if (auto it = table.assets.find(key); it != table.assets.end()) return &it->second;
  // An extensionless route such as "/settings" is served index.html, while "/missing.png" finds
  // nothing.
  if (!has_extension(key))
    if (auto it = table.assets.find("index.html"); it != table.assets.end()) return &it->second;
  return nullptr;
}

// The origin of the requesting window's page address; "null" for opaque ones.
std::string window_origin(App& app, const std::string& label) {
  // The origin is "null" when the label has no definition, its address cannot be resolved, or the
  // address does not parse.
  if (const auto* definition = app.config().window(label))
    if (auto address = app.resolve_page_address(*definition))
      if (auto parsed = url::parse(*address)) return parsed->origin();
  return "null";
}

}  // namespace

void answer_internal_scheme(App& app, platform::SchemeRequest& request) {
  const std::string path = asset_path(request.uri());
  platform::SchemeResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin",
                                window_origin(app, request.webview_label()));
  if (const std::string* asset = find_asset(app.context().assets, path)) {
    response.status = 200;
    response.body.assign(asset->begin(), asset->end());
    request.respond(std::move(response));
    return;
  }
  // A missing asset is answered with status 500 and a plain-text body naming the path.
  response.status = 500;
  response.headers.emplace_back("Content-Type", "text/plain");
  const std::string body = "asset not found: " + path;
  response.body.assign(body.begin(), body.end());
  request.respond(std::move(response));
}

}  // namespace pivlo::shell
