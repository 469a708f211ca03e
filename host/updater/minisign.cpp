/*
 * Parses minisign public keys and .minisig texts into fixed-size byte arrays, then checks a
 * downloaded file against them with libsodium. Each Base64 line is decoded, its length and
 * two-byte algorithm tag are checked, and its fields are copied out by fixed offsets. verify_file
 * first checks the global signature over the signature bytes plus the trusted comment. It then
 * streams the file through BLAKE2b-512 and checks the Ed25519 signature over that hash.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace kestrova::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits on '\n' and drops one trailing '\r' per line; interior blank lines are kept but a final
// newline adds no empty line, so "a\nb\n" gives ["a", "b"].
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A decoded public key is 42 bytes: the "Ed" tag, an 8-byte key id at offset 2 and the 32-byte
// Ed25519 key at offset 10.
Result<PublicKey> key_from_line(std::string_view line) {
  const auto bytes = decode_base64(trim(line));
  if (!bytes || bytes->size() != 2 + 8 + 32 || bytes->compare(0, 2, "Ed") != 0) {
    return Error{"the update public key is not a minisign public key"};
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // Each 4 Base64 characters yield at most 3 bytes and the extra 3 cover an unpadded tail; 56
  // characters give a 45-byte buffer, shrunk to the decoded length below.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  text = trim(text);
  // A single line is tried first as the key line itself, then as the Base64 text of a whole key
  // file, which must decode to text with a newline before it is parsed again.
  if (text.find('\n') == std::string_view::npos) {
    if (auto key = key_from_line(text)) return key;
    // The Base64 encoding of the whole public-key file.
    const auto file = decode_base64(text);
    if (!file || file->find('\n') == std::string::npos) {
      return Error{"the update public key is not a minisign public key"};
    }
    return parse_public_key(*file);
  }
  // The first non-blank line that is not the untrusted comment is taken as the key line; later
  // lines are not looked at.
  for (auto line : lines_of(text)) {
    if (!trim(line).empty() && !line.starts_with(kUntrustedPrefix)) return key_from_line(line);
  }
  return Error{"the update public key is not a minisign public key"};
}

Result<Signature> parse_signature(std::string_view text) {
  auto lines = lines_of(trim(text));
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return Error{"the update signature is not a minisign signature"};
  }
  const auto signature = decode_base64(trim(lines[1]));
  const auto global = decode_base64(trim(lines[3]));
  // The signature line must decode to 74 bytes (2-byte algorithm, 8-byte key id, 64-byte
  // signature) and the global line to a bare 64-byte signature.
  if (!signature || signature->size() != 2 + 8 + 64 || !global || global->size() != 64) {
    return Error{"the update signature is not a minisign signature"};
  }
  Signature parsed;
  parsed.algorithm = signature->substr(0, 2);
  std::memcpy(parsed.key_id.data(), signature->data() + 2, 8);
  std::memcpy(parsed.signature.data(), signature->data() + 10, 64);
  parsed.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(parsed.global_signature.data(), global->data(), 64);
  return parsed;
}

Status verify_file(const PublicKey& key, const Signature& signature,
                   const std::filesystem::path& file) {
  if (!sodium_ready()) return Error{"the signature library failed to start"};
  // The algorithm tag is checked before any cryptography: "Ed" is refused with its own message,
  // and anything other than "ED" is refused as unsupported.
  if (signature.algorithm == "Ed") {
    return Error{"the update signature uses the legacy minisign format (not prehashed); only "
                 "prehashed signatures are accepted"};
  }
  if (signature.algorithm != "ED") return Error{"the update signature's algorithm is not supported"};
  if (signature.key_id != key.key_id) {
    return Error{"the update was signed with key " + key_id_text(signature.key_id) +
                 ", not with the app's update key " + key_id_text(key.key_id)};
  }

  // The global signature binds the trusted comment to this very signature.
  std::vector<unsigned char> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return Error{"the update signature's trusted comment does not verify"};
  }

  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{"cannot read the downloaded update: " + file.string()};
  // The file is hashed in 64 KiB chunks, so memory use does not grow with the package; the 64-byte
  // BLAKE2b result is what the "ED" signature covers.
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) {
      crypto_generichash_update(&state, reinterpret_cast<unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(in.gcount()));
    }
  }
  // Reaching end of file sets failbit, which ends the loop normally; only badbit marks a read
  // error.
  if (in.bad()) return Error{"cannot read the downloaded update: " + file.string()};
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                  key.key.data()) != 0) {
    return Error{"the update package does not match its signature"};
  }
  return Done{};
}

// Fields are split at each blank or tab and the first one with the "name:" prefix wins;
// consecutive blanks give empty fields that never match. With "timestamp:17 version:0.2.29" and
// name "version" the result is "0.2.29".
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name) {
  const std::string prefix = std::string(name) + ":";
  while (!comment.empty()) {
    const auto end = comment.find_first_of(" \t");
    const auto field = comment.substr(0, end);
    if (field.starts_with(prefix)) return std::string(field.substr(prefix.size()));
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string key_id_text(const KeyId& id) {
  // minisign stores the id little-endian and prints it as a number.
  std::uint64_t number = 0;
  // Bytes are read last to first so byte 0 ends up least significant; an id whose first byte is
  // 0x01 and the rest zero prints as "1", with leading zeros dropped.
  for (auto it = id.rbegin(); it != id.rend(); ++it) number = number << 8 | *it;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%llX", static_cast<unsigned long long>(number));
  return digits;
}

}  // namespace kestrova::updater
