#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unguessable values from the operating system's random source (through libsodium).
namespace kestrova::random {

// `bytes` random bytes as URL-safe base64 without padding: fit for a URL query or a form field.
std::string token(std::size_t bytes = 32);

// A random version-4 UUID, lower-case: "3f0c…-4…-[89ab]…".
std::string uuid_v4();

// `length` characters of Crockford's base32 alphabet (no I, L, O, U): easy to read aloud.
std::string readable_code(std::size_t length);

// The SHA-256 of `text` as lower-case hex: how tokens are kept at rest, so that a copy of the
// database does not hand out live tokens.
std::string sha256_hex(std::string_view text);

}  // namespace kestrova::random
