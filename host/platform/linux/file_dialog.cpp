#include "platform/linux/file_dialog.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kestrova::platform::linux_impl {
namespace {

// Pickers currently running their modal loop (event-loop thread only).
std::vector<GtkNativeDialog*>& open_dialogs() {
  static std::vector<GtkNativeDialog*> dialogs;
  return dialogs;
}

}  // namespace

nlohmann::json run_file_dialog(GtkWindow* parent, const nlohmann::json& options) {
  const bool directory = options.value("directory", false);
  const bool multiple = options.value("multiple", false);
  const std::string title =
      options.value("title", std::string(directory ? "Choose a folder" : "Choose a file"));
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);

  auto* dialog = GTK_NATIVE_DIALOG(chooser);
  open_dialogs().push_back(dialog);
  const int response = gtk_native_dialog_run(dialog);
  std::erase(open_dialogs(), dialog);

  nlohmann::json chosen = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
    nlohmann::json paths = nlohmann::json::array();
    for (GSList* item = files; item; item = item->next) {
      paths.push_back(static_cast<const char*>(item->data));
    }
    g_slist_free_full(files, g_free);
    if (multiple) {
      chosen = paths;
    } else if (!paths.empty()) {
      chosen = paths[0];
    }
  }
  g_object_unref(chooser);
  return chosen;
}

void abort_file_dialogs() {
  // Hiding ends the dialog's modal loop without a response.
  for (GtkNativeDialog* dialog : std::vector(open_dialogs())) gtk_native_dialog_hide(dialog);
}

}  // namespace kestrova::platform::linux_impl
