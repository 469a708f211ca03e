/*
 * Reads and writes the server configuration document. parse_document walks mcpServers in the
 * document's order and hands each entry to parse_entry. parse_entry checks the name, then each
 * known field's type, then that transport, command and url fit together, and stops at the first
 * fault. to_entry and to_document write a ServerConfig back with unset fields left out, while
 * to_record gives the fuller shape used when listing servers.
 */
#include "mcp/server_document.hpp"

#include <algorithm>

namespace kestrova::mcp {
namespace {

using nlohmann::ordered_json;

constexpr std::size_t kMaxNameLength = 64;
constexpr std::size_t kMaxArgs = 256;
constexpr std::size_t kMaxEnv = 256;

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

bool valid_variable_name(std::string_view name) {
  // At most 128 characters, and the first may not be a digit, so "1ABC" is refused while "_ABC" is
  // accepted.
  if (name.empty() || name.size() > 128 || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Every text field, arg and env value holding a NUL character is refused.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Error fault(const std::string& name, const std::string& what) {
  return Error{"server \"" + name + "\": " + what};
}

}  // namespace

bool uses_stdio(const ServerConfig& server) {
  // Without a transport, a command means stdio. Only a url means HTTP, and a command together with
  // a url also means stdio.
  if (server.transport.empty()) return !server.command.empty();
  return server.transport == "stdio";
}

bool valid_server_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameLength &&
         std::all_of(name.begin(), name.end(), name_char);
}

Result<ServerConfig> parse_entry(const std::string& name, const ordered_json& entry,
                                 const CommandCheck& command_exists) {
  if (!valid_server_name(name)) {
    return Error{"server name \"" + name +
                 "\" must be 1 to 64 letters, digits, '-', '_' or '.'"};
  }
  if (!entry.is_object()) return fault(name, "the entry must be a JSON object");
  ServerConfig server;
  server.name = name;
  const auto text = [&](const char* key, std::string& into) -> Status {
    const auto it = entry.find(key);
    // A missing or null field keeps its default, the empty string.
    if (it == entry.end() || it->is_null()) return Done{};
    if (!it->is_string() || has_nul(it->get_ref<const std::string&>())) {
      return fault(name, std::string(key) + " must be a string");
    }
    into = it->get<std::string>();
    return Done{};
  };
  // The fields are read in this order, so when several are bad, the first one named is transport,
  // then command, then url.
  const std::pair<const char*, std::string*> texts[] = {
      {"transport", &server.transport}, {"command", &server.command}, {"url", &server.url}};
  for (const auto& [key, into] : texts) {
    if (auto read = text(key, *into); !read) return std::move(read).error();
  }
  if (const auto args = entry.find("args"); args != entry.end() && !args->is_null()) {
    // More than 256 args, or any arg that is not a string, refuses the whole list.
    if (!args->is_array() || args->size() > kMaxArgs ||
        std::any_of(args->begin(), args->end(), [](const ordered_json& arg) {
          return !arg.is_string() || has_nul(arg.get_ref<const std::string&>());
        })) {
      return fault(name, "args must be a list of strings");
    }
    for (const auto& arg : *args) server.args.push_back(arg.get<std::string>());
  }
  if (const auto env = entry.find("env"); env != entry.end() && !env->is_null()) {
    if (!env->is_object() || env->size() > kMaxEnv) {
      return fault(name, "env must be an object of variable names to strings");
    }
    // ordered_json keeps the document's order, so the env entries keep it too.
    for (const auto& [variable, value] : env->items()) {
      if (!valid_variable_name(variable)) {
        return fault(name, "env variable \"" + variable +
                               "\" must be letters, digits and _, not starting with a digit");
      }
      if (!value.is_string() || has_nul(value.get_ref<const std::string&>())) {
        return fault(name, "env value of " + variable + " must be a string");
      }
      server.env.emplace_back(variable, value.get<std::string>());
    }
  }
  // enabled stays true unless the entry sets it.
  if (const auto enabled = entry.find("enabled"); enabled != entry.end() && !enabled->is_null()) {
    if (!enabled->is_boolean()) return fault(name, "enabled must be true or false");
    server.enabled = enabled->get<bool>();
  }
  const auto& transport = server.transport;
  // Both "http" and "streamable-http" select HTTP; any other value besides "stdio" is an error.
  if (!transport.empty() && transport != "stdio" && transport != "http" &&
      transport != "streamable-http") {
    return fault(name, "unknown transport \"" + transport +
                           "\" (use \"stdio\" with a command, or \"http\" with a url)");
  }
  if (server.command.empty() && server.url.empty()) {
    return fault(name, "needs a command to start or a url to connect to");
  }
  // For example, transport "stdio" with only a url fails with "needs a command", and transport
  // "http" with only a command fails with "needs a url".
  if (uses_stdio(server)) {
    if (server.command.empty()) return fault(name, "the stdio transport needs a command");
    // The command is looked up only when a check is given, so a parse without one accepts any
    // command.
    if (command_exists && !command_exists(server.command)) {
      return fault(name, "command \"" + server.command + "\" was not found on PATH");
    }
  } else {
    if (server.url.empty()) return fault(name, "the " + transport + " transport needs a url");
    // Only the scheme is checked; the rest of the url is taken as written.
    if (!server.url.starts_with("http://") && !server.url.starts_with("https://")) {
      return fault(name, "url must start with http:// or https://");
    }
  }
  return server;
}

Result<std::vector<ServerConfig>> parse_document(const ordered_json& document,
                                                 const CommandCheck& command_exists) {
  if (!document.is_object()) return Error{"the server configuration must be a JSON object"};
  const auto servers = document.find("mcpServers");
  if (servers == document.end() || !servers->is_object()) {
    return Error{"mcpServers must be an object of server names to entries"};
  }
  std::vector<ServerConfig> parsed;
  // The first faulty entry ends the parse and no servers are returned.
  for (const auto& [name, entry] : servers->items()) {
    auto server = parse_entry(name, entry, command_exists);
    if (!server) return std::move(server).error();
    parsed.push_back(std::move(server.value()));
  }
  return parsed;
}

ordered_json to_entry(const ServerConfig& server) {
  ordered_json entry = ordered_json::object();
  if (!server.transport.empty()) entry["transport"] = server.transport;
  if (!server.command.empty()) entry["command"] = server.command;
  if (!server.args.empty()) entry["args"] = server.args;
  if (!server.url.empty()) entry["url"] = server.url;
  if (!server.env.empty()) {
    ordered_json env = ordered_json::object();
    for (const auto& [name, value] : server.env) env[name] = value;
    entry["env"] = std::move(env);
  }
  // enabled is written only when it is false, since parse_entry defaults it to true.
  if (!server.enabled) entry["enabled"] = false;
  return entry;
}

ordered_json to_document(const std::vector<ServerConfig>& servers) {
  ordered_json entries = ordered_json::object();
  for (const auto& server : servers) entries[server.name] = to_entry(server);
  return ordered_json{{"mcpServers", std::move(entries)}};
}

ordered_json to_record(const ServerConfig& server, std::string_view source) {
  ordered_json record{{"name", server.name}};
  if (!server.transport.empty()) record["transport"] = server.transport;
  if (!server.command.empty()) record["command"] = server.command;
  // Unlike to_entry, the record always carries args, env and enabled, even when they are empty or
  // default, so a list reader finds every key.
  record["args"] = server.args;
  if (!server.url.empty()) record["url"] = server.url;
  ordered_json env = ordered_json::object();
  for (const auto& [name, value] : server.env) env[name] = value;
  record["env"] = std::move(env);
  record["enabled"] = server.enabled;
  record["source"] = source;
  return record;
}

}  // namespace kestrova::mcp
