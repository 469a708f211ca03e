#pragma once

#include <string>
#include <string_view>

// Paths as the rail's requests and answers carry them. A file name is any bytes but "/" and
// NUL, while JSON and URLs carry Unicode text: a byte that is not part of valid UTF-8 travels
// as the character U+10FF00 + byte (from the last private-use block, which no name uses for
// itself; such characters in a real name travel byte by byte the same way). Everything else is
// itself, so every UTF-8 path reads as before, and both directions are lossless.
namespace kestrova::api::projects {

// The bytes of a name or path as text for an answer.
std::string path_to_text(std::string_view bytes);

// The bytes a path from a request names.
std::string path_from_text(std::string_view text);

}  // namespace kestrova::api::projects
