// Everything compiled into the program, built once at start by one routine.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "config/built_in_configuration.h"
#include "config/icon.h"

namespace pivlo::access {
struct AccessTables;
}

namespace pivlo::config {

// Page assets: none are embedded.
struct AssetTable {
  std::map<std::string, std::string> assets;
  std::vector<std::string> global_hashes;
  std::map<std::string, std::vector<std::string>> document_hashes;
};

struct BuiltInContext {
  BuiltInConfiguration config;
  PackageInformation package;
  Icon icon;
  std::vector<Icon> larger_icons;  // the same icon in larger sizes, smallest first
  AssetTable assets;
  std::shared_ptr<const access::AccessTables> access_tables;
};

// The construction routine. Throws on a fault in the built-in data (an address or version
// that does not parse, a pattern that does not compile); the caller turns that into the
// fatal start-up failure.
BuiltInContext build_context();

}  // namespace pivlo::config
