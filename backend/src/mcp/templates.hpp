#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mcp/server_document.hpp"

// The built-in MCP server templates. Each runs a package at a pinned version, so that what runs
// is what was chosen when the template was written, not whatever the registry serves that day.
namespace kestrova::mcp {

struct Template {
  std::string name;
  std::string description;
  std::vector<std::string> required_env_vars;  // stored secrets the server's env refers to
  ServerConfig server;                         // the entry it installs (its name set on install)
};

const std::vector<Template>& templates();
const Template* find_template(std::string_view name);

// The template's entry under `install_as`.
ServerConfig install(const Template& chosen, const std::string& install_as);

}  // namespace kestrova::mcp
