#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kestrova/result.hpp"

// Signatures in the minisign format, checked with libsodium. Only prehashed
// signatures ("ED": Ed25519 over the BLAKE2b-512 hash of the file) are
// accepted; the trusted comment is covered by its own global signature.
namespace kestrova::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  std::string algorithm;  // "ED" prehashed, "Ed" legacy
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key as minisign writes it: its Base64 line ("RW…"), the two-line
// public-key file, or the Base64 encoding of that file's text.
Result<PublicKey> parse_public_key(std::string_view text);

// The text of a .minisig file.
Result<Signature> parse_signature(std::string_view text);

// Checks `signature` over the file's contents against `key`. Refuses legacy
// signatures, another key's signatures and a trusted comment that is not the
// one that was signed.
Status verify_file(const PublicKey& key, const Signature& signature,
                   const std::filesystem::path& file);

// A "name:value" field of a trusted comment whose fields are separated by
// blanks or tabs (minisign's own are "timestamp:…" and "file:…").
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name);

// The key id as minisign shows it (upper-case hex digits).
std::string key_id_text(const KeyId& id);

// Base64 (standard alphabet, padded) decoding; nullopt for anything else.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace kestrova::updater
