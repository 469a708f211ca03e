#pragma once

// Engine quirks we work around, each with its reason and where it is tracked
// upstream. Remove one once the WebKitGTK versions we run on no longer need it.
namespace kestrova::platform::linux_impl::workarounds {

// Must run before the first web view is created.
void disable_compositing_without_gpu();

}  // namespace kestrova::platform::linux_impl::workarounds
