#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kestrova/result.hpp"

// Safe edits of the user's own configuration files (desktop entries,
// mimeapps.list, icons): through symbolic links, never losing what is there.
namespace kestrova::platform::linux_impl {

// The file a path finally names, following symbolic links (also one whose
// target does not exist yet). Relative link targets count from the link's
// folder. Fails on a link loop.
Result<std::filesystem::path> resolve_links(const std::filesystem::path& path);

// The file's content; nullopt when there is no such file. A file that exists
// but cannot be read is an error, never an empty text.
Result<std::optional<std::string>> read_existing(const std::filesystem::path& path);

// Replaces the file `path` resolves to with `text` in one step: written to a
// temporary file of its own beside the target, given the target's permissions,
// then renamed over it. Links stay links. Does nothing when the content is
// already `text`.
Status replace_file_if_changed(const std::filesystem::path& path, std::string_view text);

// Reads the file (empty when absent), applies `edit` and writes the result
// back as replace_file_if_changed does. An unreadable file is left untouched.
Status edit_file(const std::filesystem::path& path,
                 const std::function<std::string(std::string_view existing)>& edit);

}  // namespace kestrova::platform::linux_impl
