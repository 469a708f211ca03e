#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The integrations the Connections settings offer: every tracker and source-control provider
// of the catalogue, the available ones first, each with the secrets it needs and whether they
// are stored. Values never appear here.
namespace kestrova::integrations {

// {"integrations": [{id, kind, display_name, description, stub, connected,
// required_secret_names, secrets: [{name, label, stored, scopes_hint?}]}]} for the names in
// `stored`. `connected`: every required secret is stored.
nlohmann::json integration_list(const std::vector<std::string>& stored);

}  // namespace kestrova::integrations
