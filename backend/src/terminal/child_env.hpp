#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a shell the user drives may see of the backend's environment.
namespace kestrova::terminal {

// Whether a variable of the backend stays out of a user shell: the same rule as for every
// child of the backend (our own settings, the model providers' keys).
bool withheld_from_shell(std::string_view name);

// The backend's environment without the withheld variables, with `overrides` ("NAME=value")
// replacing or adding entries.
std::vector<std::string> shell_environment(const std::vector<std::string>& overrides = {});

// Pointers into `entries`, NUL-terminated, as execve wants them.
std::vector<char*> environ_pointers(std::vector<std::string>& entries);

}  // namespace kestrova::terminal
