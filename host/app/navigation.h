#pragma once

#include <string_view>

namespace kestrova {

enum class NavigationDecision {
  kAllow,           // the app's own pages
  kOpenExternally,  // web and mail links go to the system's handler
  kBlock,           // anything else is refused
};

// The web view never leaves the app's origin.
NavigationDecision decide_navigation(std::string_view uri);

}  // namespace kestrova
