#pragma once

#include <webkit2/webkit2.h>

namespace kestrova::platform::linux_impl {

// Serves the embedded UI under the app's own scheme, marked secure (so the
// page is a secure context) and CORS-enabled (so it may call the backend).
void register_ui_scheme(WebKitWebContext* context);

}  // namespace kestrova::platform::linux_impl
