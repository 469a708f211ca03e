#include "api/projects/request_fields.hpp"

#include "util/text.hpp"

namespace kestrova::projects {

Result<std::optional<std::string>> optional_text(const nlohmann::json& body,
                                                 std::string_view field) {
  const auto found = body.find(field);
  if (found == body.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return Error{std::string(field) + " must be a string"};
  const auto value = text::trim(found->get_ref<const std::string&>());
  if (value.find('\0') != std::string_view::npos) {
    return Error{std::string(field) + " must not hold NUL characters"};
  }
  if (value.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(value));
}

}  // namespace kestrova::projects
