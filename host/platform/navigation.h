#pragma once

// What the web view does with a navigation or new-window request. The policy itself is the
// app's (app/navigation.h); the shell is handed it and applies it.
namespace kestrova::platform {

enum class NavigationDecision {
  kAllow,           // the app's own pages
  kOpenExternally,  // web and mail links go to the system's handler
  kBlock,           // anything else is refused
};

}  // namespace kestrova::platform
