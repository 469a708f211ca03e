/*
 * Reads multipart/form-data bodies. boundary pulls the boundary parameter out of a Content-Type
 * value, parse walks the body from one delimiter to the next and collects each part's disposition,
 * type and data, and find returns the first part with a given name. Header names and the media
 * type are compared without regard to case. Each part's fields are copied into owned strings, so
 * the parts outlive the body they came from.
 */
#include "http/multipart.hpp"

#include <cctype>

namespace kestrova::multipart {
namespace {

// Compares only the first prefix.size() characters, ignoring case; the casts to unsigned char keep
// tolower defined for bytes above 127.
bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of `key=` in a header's parameters (quoted or not).
std::optional<std::string> parameter(std::string_view header, std::string_view key) {
  std::size_t at = 0;
  // Each parameter follows a ';'; at steps past that ';' before any continue, so the next search
  // starts after it.
  while ((at = header.find(';', at)) != std::string_view::npos) {
    auto rest = trim(header.substr(at + 1));
    at += 1;
    // The key must be followed directly by '=', so "name" does not match "names=" and does not
    // match inside "filename=".
    if (!iequals_prefix(rest, key) || rest.size() <= key.size() || rest[key.size()] != '=') {
      continue;
    }
    rest.remove_prefix(key.size() + 1);
    if (!rest.empty() && rest.front() == '"') {
      // Browsers send names unescaped (a quote as %22), so a backslash is an ordinary character.
      const auto close = rest.find('"', 1);
      if (close == std::string_view::npos) return std::nullopt;
      return std::string(rest.substr(1, close - 1));
    }
    // An unquoted value ends at the next ';' or at the end, with blanks trimmed: "; boundary=abc ;
    // x" gives "abc".
    return std::string(trim(rest.substr(0, rest.find(';'))));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> boundary(std::string_view content_type) {
  if (!iequals_prefix(trim(content_type), "multipart/form-data")) return std::nullopt;
  auto value = parameter(content_type, "boundary");
  // An empty boundary, or one longer than 70 characters, is refused.
  if (!value || value->empty() || value->size() > 70) return std::nullopt;
  return value;
}

std::optional<std::vector<Part>> parse(std::string_view body, std::string_view boundary) {
  // Any preamble before the first delimiter is skipped by this find.
  const std::string delimiter = "--" + std::string(boundary);
  auto at = body.find(delimiter);
  if (at == std::string_view::npos) return std::nullopt;
  std::vector<Part> parts;
  for (;;) {
    at += delimiter.size();
    // "--" right after a delimiter closes the body and anything after it is ignored; a body that
    // closes at once gives an empty list.
    if (body.substr(at, 2) == "--") return parts;  // the closing delimiter
    if (body.substr(at, 2) != "\r\n") return std::nullopt;
    at += 2;
    // The headers end at the first blank line; a part without one makes the whole body malformed.
    const auto headers_end = body.find("\r\n\r\n", at);
    if (headers_end == std::string_view::npos) return std::nullopt;
    Part part;
    bool has_disposition = false;
    auto headers = body.substr(at, headers_end - at);
    while (!headers.empty()) {
      const auto eol = headers.find("\r\n");
      const auto line = headers.substr(0, eol);
      headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
      if (iequals_prefix(line, "content-disposition:")) {
        // 20 is the length of "content-disposition:"; the 13 below is the length of
        // "content-type:".
        const auto value = line.substr(20);
        auto name = parameter(value, "name");
        // A disposition without a name rejects the body; a later disposition line in the same part
        // overwrites an earlier one.
        if (!name) return std::nullopt;
        part.name = std::move(*name);
        part.filename = parameter(value, "filename");
        has_disposition = true;
      } else if (iequals_prefix(line, "content-type:")) {
        part.content_type = std::string(trim(line.substr(13)));
      }
    }
    if (!has_disposition) return std::nullopt;
    const auto data_start = headers_end + 4;
    // The data runs up to the CRLF before the next delimiter, so that CRLF belongs to the
    // delimiter and not to the data; delimiter text inside the data without a CRLF before it does
    // not end the part.
    const auto next = body.find("\r\n" + delimiter, data_start);
    if (next == std::string_view::npos) return std::nullopt;
    part.data = std::string(body.substr(data_start, next - data_start));
    parts.push_back(std::move(part));
    // at now points at the next delimiter, which the loop's first step skips.
    at = next + 2;
  }
}

const Part* find(const std::vector<Part>& parts, std::string_view name) {
  for (const auto& part : parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

}  // namespace kestrova::multipart
