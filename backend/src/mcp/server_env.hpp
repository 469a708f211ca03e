#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrova/result.hpp"

// The environment an MCP server starts with: a small clean base (where programs are, the
// user's home, language, proxies) and the server's own variables with their ${NAME} references
// to stored secrets filled in. Nothing else of the backend's goes along: not its settings, not
// the model providers' keys, not the other secrets.
namespace kestrova::mcp {

// A stored secret's value; nullopt when nothing is stored under the name.
using SecretLookup = std::function<Result<std::optional<std::string>>(std::string_view name)>;

// The names of the secrets a value refers to, in order, each once.
std::vector<std::string> secret_references(std::string_view value);

// "NAME=value" entries in the server's order, references resolved. A reference to a secret that
// is not stored is an error naming every such secret; so is a store that cannot be read.
Result<std::vector<std::string>> resolve_env(
    const std::vector<std::pair<std::string, std::string>>& env, const SecretLookup& lookup);

// The base entries taken from `environment` ("NAME=value" each, as environ holds them).
std::vector<std::string> base_environment(const std::vector<std::string>& environment);
// The same for this process's environment.
std::vector<std::string> base_environment();

// `base` with `server` laid over it: a variable the server sets replaces the base's.
std::vector<std::string> merge_environment(std::vector<std::string> base,
                                           const std::vector<std::string>& server);

}  // namespace kestrova::mcp
