#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "kestrova/result.hpp"

// Writing files that other people's folders hold (project folders): never half-written, never
// through a name that is already taken, and with the mode the file should have.
namespace kestrova::files {

// Like write_file_atomically (a temporary file beside the file, flushed, renamed over it), with
// `mode` instead of 0600, for `name` in the open folder `folder` (any descriptor of it, O_PATH
// too): nothing is looked up by path, so a link swapped in on the way leads nowhere, and a full
// disk leaves the old file as it was. 0 or the errno of the step that failed; the temporary
// file is gone either way.
int replace_file_at(int folder, std::string_view name, std::string_view content, unsigned mode);

// Stores `content` in the open folder `folder` under the first name `name_for(0)`,
// `name_for(1)`, ... that is not taken, without ever replacing a file: the name is claimed with
// linkat(2), which fails when it exists, so two writers at once end up with two files. Answers
// the name used.
Result<std::string> store_under_free_name(int folder, const std::function<std::string(int)>& name_for,
                                          std::string_view content, unsigned mode = 0644);

// A fresh name for a temporary file: ".kestrova-tmp-" and 16 characters of
// random::readable_code's alphabet. Hidden, and a pattern nothing else writes.
std::string temporary_name();

// Whether `name` is one that temporary_name makes: only such files are ever swept up.
bool is_temporary_name(std::string_view name);

}  // namespace kestrova::files
