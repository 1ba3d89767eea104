// The construction routine of the built-in context: every setting of the
// program, built once at start on its own thread.
#include "config/built_in_context.h"

#include <stdexcept>

#include "access/grant_resolution.h"
#include "config/build_settings.h"

namespace pivlo::config {

namespace {

// A fault in the built-in data ends the construction; the caller makes it fatal.
[[noreturn]] void fault(const std::string& what) { throw std::runtime_error(what); }

url::Url parse_address(const char* text, const char* what) {
  auto parsed = url::parse(text);
  // Faults throw runtime_error, which ends construction of the whole context.
  if (!parsed) fault(std::string(what) + " is not a URL: " + text);
  if (parsed->pathname() != "/") fault(std::string(what) + " must be a root address: " + text);
  return *parsed;
}

WindowDefinition main_window() {
  // Fields not set here keep the WindowDefinition defaults, such as visible and resizable.
  WindowDefinition main;
  main.label = "main";
  main.create = true;
  main.url = "index.html";
  main.title = "pivlo";
  main.width = 1400;
  main.height = 900;
  main.min_width = 1024;
  main.min_height = 700;
  // Everything else keeps the values the record defaults to.
  return main;
}

}  // namespace

BuiltInContext build_context() {
  BuiltInContext context;
  BuiltInConfiguration& config = context.config;
  config.product_name = "pivlo";
  // A literal that the strict parser refuses, such as one with a leading zero, faults at start.
  auto version = SemanticVersion::parse("1.6.5");
  if (!version) fault("the version is not a semantic version");
  config.version = *version;
  config.identifier = settings::kApplicationIdentifier;
  // One build switch chooses both the flavour and, below, which of the two addresses serves as the
  // frontend address.
  config.flavour = settings::kDevelopmentBuild ? BuildFlavour::Development : BuildFlavour::Release;
  config.production_address = parse_address(settings::kProductionAddress, "the production address");
  config.development_address =
      parse_address(settings::kDevelopmentAddress, "the development address");
  config.frontend_address =
      settings::kDevelopmentBuild ? config.development_address : config.production_address;
  config.identity_provider_domain_suffix = settings::kIdentityProviderDomainSuffix;
  config.windows.push_back(main_window());
  config.packaging.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                 "icons/icon.icns", "icons/icon.ico"};
  // Read back through plugin_section("deep-link") when that plugin initialises.
  config.plugin_sections.emplace(
      "deep-link", nlohmann::json{{"desktop", {{"schemes", nlohmann::json::array({"pivlo"})}}}});

  // The package record reuses the product name and version set above.
  context.package = PackageInformation{config.product_name, config.version, "pivlo desktop", "app",
                                       settings::kAuthors};
  context.icon = default_window_icon();
  context.larger_icons = larger_application_icons();

  // The permission tables are built from the production address, in development builds as well.
  auto tables = access::resolve_grant_tables(config.production_address);
  if (!tables) fault("the permission tables could not be built: " + tables.error());
  // Held as shared const, so every reader shares one immutable copy.
  context.access_tables = std::make_shared<const access::AccessTables>(std::move(*tables));
  return context;
}

}  // namespace pivlo::config
