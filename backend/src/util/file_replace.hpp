#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "kestrova/result.hpp"

// Writing files that other people's folders hold (project folders): never half-written, never
// through a name that is already taken, and with the mode the file should have.
namespace kestrova::files {

// Like write_file_atomically (a temporary file beside `path`, flushed, renamed over it), with
// `mode` instead of 0600: a full disk leaves the old file as it was.
Status replace_file(const std::filesystem::path& path, std::string_view content, unsigned mode);

// Stores `content` in `dir` under the first name `name_for(0)`, `name_for(1)`, ... that is not
// taken, without ever replacing a file: the name is claimed with link(2), which fails when it
// exists, so two writers at once end up with two files. Answers the path used.
Result<std::filesystem::path> store_under_free_name(const std::filesystem::path& dir,
                                                    const std::function<std::string(int)>& name_for,
                                                    std::string_view content, unsigned mode = 0644);

// Whether `name` looks like a temporary file of these writes or of write_file_atomically:
// "*.tmp-" and 8 characters of random::readable_code's alphabet.
bool is_temporary_name(std::string_view name);

}  // namespace kestrova::files
