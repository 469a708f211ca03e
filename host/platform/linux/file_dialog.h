#pragma once

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "kestrova/result.hpp"

namespace kestrova::platform::linux_impl {

// A native picker over `parent`: options {directory, multiple, title}. Runs
// modally on the event-loop thread and answers the chosen path, a list of
// paths when `multiple`, or null when cancelled or aborted.
nlohmann::json run_file_dialog(GtkWindow* parent, const nlohmann::json& options);

// Aborts a picker that is still open (it then answers null), so that closing
// the app is never held up by a dialog nobody can see any more.
void abort_file_dialogs();

}  // namespace kestrova::platform::linux_impl
