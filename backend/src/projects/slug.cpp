#include "projects/slug.hpp"

namespace kestrova::projects {

std::string slug_from_name(std::string_view name) {
  std::string slug;
  bool pending_hyphen = false;
  for (const char raw : name) {
    char c = raw;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!kept) {
      pending_hyphen = true;
      continue;
    }
    if (pending_hyphen && !slug.empty()) slug += '-';
    pending_hyphen = false;
    slug += c;
  }
  return slug;
}

}  // namespace kestrova::projects
