#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The providers a project can use for its tracker, its source control and its model: what each
// one needs (secrets by name, stored globally) and which settings it takes.
namespace kestrova::integrations {

// The three settings of a project, each naming one provider of its list.
enum class Area { tracker, vcs, llm };

std::string_view area_name(Area area);
std::optional<Area> area_from_name(std::string_view name);

struct SecretNeed {
  const char* name;  // a known credential (secrets/credentials.hpp)
  bool required;
  const char* scopes_hint;  // what this provider needs of it; empty when nothing to say
};

struct ConfigField {
  std::string name;
  std::string label;
  std::string kind;                  // "select", "url", "integer" or "text"
  std::vector<std::string> options;  // for "select"
  std::string default_value;         // empty when none
  bool required = false;
  std::string help;
  std::string placeholder;
};

struct Provider {
  std::string id;
  std::string display_name;
  std::string description;
  bool stub = false;  // listed, configurable, not wired to any action yet
  std::vector<SecretNeed> secrets;
  std::vector<ConfigField> config_fields;
};

// The providers of an area, in the order they are offered.
const std::vector<Provider>& providers(Area area);
const Provider* find_provider(Area area, std::string_view id);
const ConfigField* find_field(const Provider& provider, std::string_view name);

// The id that stands for "no provider" in the tracker and source-control lists.
inline constexpr std::string_view kNoProvider = "none";

// {"tracker": [...], "vcs": [...], "llm": [...]}: each provider with its secrets (name, label,
// kind, required, scopes_hint when any) and its config fields.
nlohmann::json catalogue_json();

}  // namespace kestrova::integrations
