// The read-only record of every setting compiled into the program.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace pivlo::config {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string to_string() const;
  static std::optional<SemanticVersion> parse(std::string_view text);
};

enum class BuildFlavour { Release, Development };
enum class TitleBarStyle { Visible, Transparent, Overlay };

// One window of the configuration; "not set" attributes are nullopt.
struct WindowDefinition {
  std::string label;
  bool create = true;
  std::string url;  // app-relative page reference, or an absolute URL
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  std::optional<bool> prevent_overflow;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false, focus = true, focusable = true, visible = true;
  bool decorations = true, transparent = false, shadow = true;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  std::optional<std::string> traffic_light_position, tabbing_identifier, theme, window_effects,
      background_color, parent, window_classname, user_agent;
  bool accept_first_mouse = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  std::optional<bool> devtools;
  bool incognito = false;
  std::optional<std::string> data_directory, data_store_identifier, proxy_url,
      additional_browser_args;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;
  bool disable_input_accessory_view = false;
  std::string scroll_bar_style = "default";
  std::optional<std::string> background_throttling, activity_name, created_by_activity_name,
      requested_by_scene_identifier;
};

// What the shell adds to, or withholds from, the page for security; all neutral here.
struct ContentSecurityPolicySettings {
  std::optional<std::string> release_policy;
  std::optional<std::string> development_policy;
  bool freeze_prototype = false;
  bool dangerous_disable_policy_modification = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  std::string pattern = "brownfield";
  std::vector<std::string> capabilities;
  std::map<std::string, std::string> extra_headers;
};

struct PackageInformation {
  std::string name;
  SemanticVersion version;
  std::string description;
  std::string package_name;
  std::string authors;
};

struct PackagingSettings {
  bool active = true;
  std::vector<std::string> icon_files;
  std::optional<std::string> copyright, publisher;
};

struct BuiltInConfiguration {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;
  BuildFlavour flavour = BuildFlavour::Release;
  url::Url production_address;
  url::Url development_address;
  // The address pages are resolved against (production or development) and the configured
  // frontend address of the access check.
  std::optional<url::Url> frontend_address;
  std::string identity_provider_domain_suffix;
  std::vector<WindowDefinition> windows;
  ContentSecurityPolicySettings security;
  bool global_api_object = false;
  bool macos_private_api = false;
  bool tray_icon = false;
  bool linux_app_id = false;
  PackagingSettings packaging;
  // Plugin name -> its configuration section.
  std::map<std::string, nlohmann::json, std::less<>> plugin_sections;

  // A plugin's own section; null when it has none.
  const nlohmann::json& plugin_section(std::string_view plugin) const;
  const WindowDefinition* window(std::string_view label) const;
};

}  // namespace pivlo::config
