#pragma once

#include <string>
#include <string_view>

namespace kestrova::projects {

// Lower-cased name with every run of characters other than a-z and 0-9 turned into one hyphen,
// and no hyphen at either end. The app names a project's folder and finds a taken-over project
// by this rule, so it must match the app's exactly.
std::string slug_from_name(std::string_view name);

}  // namespace kestrova::projects
