/*
 * Builds the Connections list from the catalogue: every tracker and source-control provider except
 * the kNoProvider entry, each with its secret needs marked as stored or not. Stored status comes
 * from comparing names against the list passed in, so secret values never reach this code.
 * Available providers come before stubs, and within each group source control comes before
 * tracker.
 */
#include "integrations/integration_list.hpp"

#include <algorithm>

#include "integrations/catalogue.hpp"
#include "secrets/credentials.hpp"

namespace kestrova::integrations {
namespace {

using nlohmann::json;

// Falls back to the name itself when no known credential matches, so every secret gets a label.
std::string label_of(std::string_view name) {
  for (const auto& credential : secrets::known_credentials()) {
    if (name == credential.name) return credential.label;
  }
  return std::string(name);
}

}  // namespace

json integration_list(const std::vector<std::string>& stored) {
  const auto holds = [&stored](std::string_view name) {
    return std::find(stored.begin(), stored.end(), name) != stored.end();
  };
  std::vector<std::pair<Area, const Provider*>> offered;
  // Source control is collected first, so source-control providers come first within each group
  // after the stable partition below. Pointers into providers() stay valid because those lists are
  // static.
  for (const auto area : {Area::vcs, Area::tracker}) {
    for (const auto& provider : providers(area)) {
      if (provider.id != kNoProvider) offered.emplace_back(area, &provider);
    }
  }
  // stable_partition moves non-stub entries to the front and keeps their relative order. The
  // result runs: available vcs, available tracker, stub vcs, stub tracker.
  std::stable_partition(offered.begin(), offered.end(),
                        [](const auto& entry) { return !entry.second->stub; });

  auto integrations = json::array();
  for (const auto& [area, provider] : offered) {
    auto secrets = json::array();
    auto required = json::array();
    // connected needs every required secret to be stored and at least one required secret to
    // exist, so a provider with no required secret is never reported as connected.
    bool connected = true;
    for (const auto& need : provider->secrets) {
      json secret{
          {"name", need.name}, {"label", label_of(need.name)}, {"stored", holds(need.name)}};
      if (*need.scopes_hint != '\0') secret["scopes_hint"] = need.scopes_hint;
      secrets.push_back(std::move(secret));
      if (need.required) {
        required.push_back(need.name);
        connected = connected && holds(need.name);
      }
    }
    integrations.push_back({{"id", provider->id},
                            {"kind", area_name(area)},
                            {"display_name", provider->display_name},
                            {"description", provider->description},
                            {"stub", provider->stub},
                            {"connected", connected && !required.empty()},
                            {"required_secret_names", std::move(required)},
                            {"secrets", std::move(secrets)}});
  }
  return {{"integrations", std::move(integrations)}};
}

}  // namespace kestrova::integrations
