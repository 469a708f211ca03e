#pragma once

#include <gtk/gtk.h>

#include <string>

namespace kestrova::platform::linux_impl {

// A modal question box over `parent` with Yes and No; true for Yes. `kind`
// ("info", "warning", "error") picks its icon. Closing it answers No.
bool ask_question(GtkWindow* parent, const std::string& title, const std::string& message,
                  const std::string& kind);

// Closes an open question box (it then answers No), so that quitting is never
// held up by it.
void abort_questions();

}  // namespace kestrova::platform::linux_impl
