#include "api/projects/request_fields.hpp"

#include "util/text.hpp"

namespace kestrova::api::projects {
namespace {

// Any control character: C0 (except those in `allowed`), DEL, or C1 (U+0080..U+009F, which
// are C2 80..C2 9F in UTF-8).
bool has_control_characters(std::string_view text, std::string_view allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 || byte == 0x7f) && allowed.find(text[i]) == std::string_view::npos) {
      return true;
    }
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

Result<std::optional<std::string>> optional_text(const nlohmann::json& body, std::string_view field,
                                                 Lines lines) {
  const auto found = body.find(field);
  if (found == body.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return Error{std::string(field) + " must be a string"};
  std::string value(text::trim(found->get_ref<const std::string&>()));
  if (lines == Lines::many) {
    std::erase_if(value, [](char c) { return c == '\r'; });
  }
  // These texts end up in the project's config.yaml and AGENTS.md, where a line break or
  // another control character would change the document's structure.
  if (has_control_characters(value, lines == Lines::many ? "\n\t" : "")) {
    return Error{std::string(field) + " must not hold control characters"};
  }
  if (value.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(value));
}

}  // namespace kestrova::api::projects
