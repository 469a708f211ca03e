#include "platform/linux/message_dialog.h"

#include <algorithm>
#include <vector>

namespace kestrova::platform::linux_impl {
namespace {

// Question boxes running their modal loop (event-loop thread only).
std::vector<GtkDialog*>& open_questions() {
  static std::vector<GtkDialog*> dialogs;
  return dialogs;
}

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

}  // namespace

bool ask_question(GtkWindow* parent, const std::string& title, const std::string& message,
                  const std::string& kind) {
  GtkWidget* widget = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(kind), GTK_BUTTONS_YES_NO, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), title.c_str());
  auto* dialog = GTK_DIALOG(widget);
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_YES);
  // Our own reference keeps it valid when the window takes it down with itself.
  g_object_ref(widget);
  open_questions().push_back(dialog);
  const int response = gtk_dialog_run(dialog);
  std::erase(open_questions(), dialog);
  gtk_widget_destroy(widget);
  g_object_unref(widget);
  return response == GTK_RESPONSE_YES;
}

void abort_questions() {
  for (GtkDialog* dialog : std::vector(open_questions())) {
    gtk_dialog_response(dialog, GTK_RESPONSE_NONE);
  }
}

}  // namespace kestrova::platform::linux_impl
