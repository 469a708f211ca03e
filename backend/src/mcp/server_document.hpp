#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrova/result.hpp"

// MCP server entries as the user writes them: the configuration document
// {"mcpServers": {name: {transport?, command?, args?, url?, env?, enabled?}}}, read with its order
// kept, checked field by field, and written back in one fixed field order.
namespace kestrova::mcp {

struct ServerConfig {
  std::string name;
  std::string transport;  // as written: "stdio", "http", "streamable-http"; empty when unset
  std::string command;
  std::vector<std::string> args;
  std::string url;
  // Variable name and value, in the document's order; a value may refer to stored secrets as
  // ${NAME}.
  std::vector<std::pair<std::string, std::string>> env;
  bool enabled = true;

  bool operator==(const ServerConfig&) const = default;
};

// Whether the server is spoken to over stdio (a command) or over HTTP (a url).
bool uses_stdio(const ServerConfig& server);

// Letters, digits, '-', '_' and '.', 1 to 64 characters.
bool valid_server_name(std::string_view name);

// Whether `command` names a program that can be started (on PATH, or as a path).
using CommandCheck = std::function<bool(const std::string& command)>;

// The servers of a document, in its order. Every fault is an error naming the server and the
// field; `command_exists` (when set) refuses a command that cannot be found. Unknown fields are
// left out.
Result<std::vector<ServerConfig>> parse_document(const nlohmann::ordered_json& document,
                                                 const CommandCheck& command_exists = {});
Result<ServerConfig> parse_entry(const std::string& name, const nlohmann::ordered_json& entry,
                                 const CommandCheck& command_exists = {});

// One entry: transport (when set), command (when set), args (when not empty), url (when set),
// env (when not empty), enabled false (only when off).
nlohmann::ordered_json to_entry(const ServerConfig& server);
nlohmann::ordered_json to_document(const std::vector<ServerConfig>& servers);

// The record a server list shows: the entry's fields, args and env always, enabled and where
// the server comes from ("global" or "project").
nlohmann::ordered_json to_record(const ServerConfig& server, std::string_view source);

}  // namespace kestrova::mcp
