#pragma once

#include <string_view>

#include "platform/navigation.h"

namespace kestrova {

using platform::NavigationDecision;

// The web view never leaves the app's origin.
NavigationDecision decide_navigation(std::string_view uri);

}  // namespace kestrova
