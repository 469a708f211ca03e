/*
 * Builds a user shell's environment from the backend's own `environ`. Variables that
 * process::is_withheld_variable names are dropped, as is any inherited entry whose name an
 * override shares, and all overrides are appended in their given order.
 */
#include "terminal/child_env.hpp"

#include "util/process.hpp"

extern char** environ;

namespace kestrova::terminal {

bool withheld_from_shell(std::string_view name) { return process::is_withheld_variable(name); }

std::vector<std::string> shell_environment(const std::vector<std::string>& overrides) {
  // An entry without '=' counts wholly as its name.
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto name = name_of(text);
    if (withheld_from_shell(name)) continue;
    bool replaced = false;
    for (const auto& override_entry : overrides) {
      if (name_of(override_entry) == name) replaced = true;
    }
    if (!replaced) entries.emplace_back(text);
  }
  entries.insert(entries.end(), overrides.begin(), overrides.end());
  return entries;
}

// The pointers stay valid only while `entries` lives on unchanged.
std::vector<char*> environ_pointers(std::vector<std::string>& entries) {
  std::vector<char*> pointers;
  pointers.reserve(entries.size() + 1);
  for (auto& entry : entries) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace kestrova::terminal
