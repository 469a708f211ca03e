#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kestrova/result.hpp"

// Starting a program that outlives the request that asked for it: an editor, the desktop's
// opener. It runs in a session of its own, is never waited for, and gets nothing of ours but
// its arguments, our environment minus our own settings and anything that looks like a
// credential, and default signal handling.
namespace kestrova::launch {

// The executable `program` names on PATH (or `program` itself when it holds a "/").
std::optional<std::filesystem::path> find_on_path(const std::string& program);

// Starts `argv` detached (argv[0] looked up on PATH), stdin/stdout/stderr on /dev/null and no
// other descriptor inherited. An error when the program is missing or could not be executed.
Status start_detached(const std::vector<std::string>& argv);

}  // namespace kestrova::launch
