/*
 * Builds the environment a server is started with. scan splits a value into literal runs and
 * ${NAME} references; secret_references collects the names, and resolve_env replaces each
 * reference with its stored secret, gathering every missing name before failing. base_environment
 * keeps only an allowed set of this process's variables, and merge_environment lays the server's
 * resolved entries over them.
 */
#include "mcp/server_env.hpp"

#include <algorithm>
#include <array>

// environ is the POSIX list of this process's "NAME=value" entries, ended by a null pointer.
extern char** environ;

namespace kestrova::mcp {
namespace {

bool reference_char(char c, bool first) {
  // A name starts with a letter or underscore; digits are allowed only after the first character.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (!first && c >= '0' && c <= '9');
}

// Calls `on_text` with the literal runs and `on_reference` with each ${NAME}, in order.
template <class Text, class Reference>
void scan(std::string_view value, Text on_text, Reference on_reference) {
  std::size_t at = 0;
  while (at < value.size()) {
    const auto start = value.find("${", at);
    if (start == std::string_view::npos) break;
    auto end = start + 2;
    while (end < value.size() && reference_char(value[end], end == start + 2)) ++end;
    // "${}", "${1A}", "${A" and "${A-B}" are not references: "${" is kept as text and scanning
    // resumes after it. So "${${X}" gives the text "${" and then the reference X.
    if (end == start + 2 || end >= value.size() || value[end] != '}') {
      on_text(value.substr(at, start + 2 - at));  // not a reference: kept as written
      at = start + 2;
      continue;
    }
    on_text(value.substr(at, start - at));
    on_reference(value.substr(start + 2, end - start - 2));
    at = end + 1;
  }
  on_text(value.substr(std::min(at, value.size())));
}

constexpr std::array kBaseNames{"PATH",       "HOME",        "USER",        "LOGNAME",
                                "SHELL",      "LANG",        "LANGUAGE",    "TZ",
                                "TMPDIR",     "TERM",        "http_proxy",  "https_proxy",
                                "no_proxy",   "HTTP_PROXY",  "HTTPS_PROXY", "NO_PROXY",
                                "npm_config_cache", "npm_config_prefix"};

bool base_name(std::string_view name) {
  if (name.starts_with("LC_") || name.starts_with("XDG_")) return true;
  return std::find(kBaseNames.begin(), kBaseNames.end(), name) != kBaseNames.end();
}

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> secret_references(std::string_view value) {
  std::vector<std::string> names;
  scan(value, [](std::string_view) {}, [&](std::string_view name) {
    // A name is kept only the first time it appears, so "${A}${B}${A}" gives A, B.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  });
  return names;
}

Result<std::vector<std::string>> resolve_env(
    const std::vector<std::pair<std::string, std::string>>& env, const SecretLookup& lookup) {
  std::vector<std::string> entries;
  std::vector<std::string> missing;
  for (const auto& [name, value] : env) {
    std::string resolved;
    bool failed = false;
    std::string lookup_error;
    scan(value, [&](std::string_view text) { resolved += text; },
         [&](std::string_view secret) {
           auto found = lookup(secret);
           if (!found) {
             failed = true;
             lookup_error = found.error().message;
           } else if (!*found) {
             if (std::find(missing.begin(), missing.end(), secret) == missing.end()) {
               missing.emplace_back(secret);
             }
           } else {
             resolved += **found;
           }
         });
    // A store that cannot be read ends the call at once, before any missing names are reported.
    if (failed) return Error{"the secret store cannot be read: " + lookup_error};
    entries.push_back(name + "=" + resolved);
  }
  // Missing secrets are gathered across all variables, each named once; A and B missing gives
  // "secrets A, B are not stored".
  if (!missing.empty()) {
    std::string names;
    for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
    return Error{(missing.size() == 1 ? "secret " + names + " is" : "secrets " + names + " are") +
                 " not stored: add " + (missing.size() == 1 ? "it" : "them") +
                 " in Connections before starting this server"};
  }
  return entries;
}

std::vector<std::string> base_environment(const std::vector<std::string>& environment) {
  std::vector<std::string> base;
  for (const auto& entry : environment) {
    // Entries without '=' are skipped; names starting with LC_ or XDG_ are kept along with the
    // listed ones, e.g. LC_ALL.
    if (entry.find('=') != std::string::npos && base_name(name_of(entry))) base.push_back(entry);
  }
  return base;
}

std::vector<std::string> base_environment() {
  std::vector<std::string> all;
  for (char** entry = environ; *entry != nullptr; ++entry) all.emplace_back(*entry);
  return base_environment(all);
}

std::vector<std::string> merge_environment(std::vector<std::string> base,
                                           const std::vector<std::string>& server) {
  for (const auto& entry : server) {
    const auto name = name_of(entry);
    // A server variable removes every base entry of the same name, and the server's entries are
    // appended in their order. For example, base PATH=/bin with server PATH=/opt leaves only
    // PATH=/opt, at the end.
    std::erase_if(base, [&](const std::string& kept) { return name_of(kept) == name; });
  }
  base.insert(base.end(), server.begin(), server.end());
  return base;
}

}  // namespace kestrova::mcp
