#include "api/projects/request_fields.hpp"

#include "util/text.hpp"

namespace kestrova::projects {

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
  if (text::has_control_characters(value, lines == Lines::many ? "\n\t" : "")) {
    return Error{std::string(field) + " must not hold control characters"};
  }
  if (value.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(value));
}

}  // namespace kestrova::projects
