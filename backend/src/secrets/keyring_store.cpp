#include "secrets/keyring_store.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <thread>

// A Secret Service whose prompts are refused: libsecret would otherwise ask the desktop to show
// an unlock dialog on behalf of a process that has no window and no user in front of it.
extern "C" {
typedef struct {
  SecretService parent;
} KestrovaQuietService;
typedef struct {
  SecretServiceClass parent_class;
} KestrovaQuietServiceClass;
}

G_DEFINE_TYPE(KestrovaQuietService, kestrova_quiet_service, SECRET_TYPE_SERVICE)

namespace {

constexpr const char* kPromptRefused = "the OS key store is locked";

GVariant* refuse_prompt_sync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*,
                             GError** error) {
  g_set_error_literal(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, kPromptRefused);
  return nullptr;
}

void refuse_prompt_async(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable*,
                         GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(self, nullptr, callback, user_data);
  g_task_return_new_error(task, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "%s", kPromptRefused);
  g_object_unref(task);
}

GVariant* refuse_prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

}  // namespace

static void kestrova_quiet_service_init(KestrovaQuietService*) {}

static void kestrova_quiet_service_class_init(KestrovaQuietServiceClass* klass) {
  klass->parent_class.prompt_sync = refuse_prompt_sync;
  klass->parent_class.prompt_async = refuse_prompt_async;
  klass->parent_class.prompt_finish = refuse_prompt_finish;
}

namespace kestrova::secrets {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemsFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

constexpr const char* kApp = "kestrova";

const SecretSchema* schema() {
  static const SecretSchema kSchema = {"dev.kestrova.Secret",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"app", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

// Attribute values are borrowed: the strings must outlive the table.
TablePtr attributes(const std::string& profile, const std::string* name) {
  TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("app"), const_cast<char*>(kApp));
  g_hash_table_insert(table.get(), const_cast<char*>("profile"),
                      const_cast<char*>(profile.c_str()));
  if (name != nullptr) {
    g_hash_table_insert(table.get(), const_cast<char*>("name"), const_cast<char*>(name->c_str()));
  }
  return table;
}

// The key store's own words can name an item or a path, never a value; still, only a fixed
// text leaves this module.
Error failed(std::string_view what) {
  return Error{std::string("OS key store: cannot ") + std::string(what)};
}

// GLib looks for the session bus in DBUS_SESSION_BUS_ADDRESS, then at $XDG_RUNTIME_DIR/bus;
// beyond that it would try to start one, which a service must not do.
bool session_bus_configured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat info {};
  const auto socket = std::string(runtime) + "/bus";
  return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

struct KeyringSecretStore::Service {
  // Held so that the shared session connection keeps exit-on-close off: GLib would otherwise
  // end the whole process when the bus goes away.
  std::unique_ptr<GDBusConnection, ObjectUnref> bus;
  std::unique_ptr<SecretService, ObjectUnref> service;
};

namespace {

std::shared_ptr<KeyringSecretStore::Service> open_service() {
  GError* raw = nullptr;
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr bus_error(raw);
  if (!bus) return nullptr;
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

  raw = nullptr;
  std::unique_ptr<SecretService, ObjectUnref> service(secret_service_open_sync(
      kestrova_quiet_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  ErrorPtr service_error(raw);
  if (!service) return nullptr;

  // Without a default collection a store would have to create one (a prompt for its password);
  // a locked one would need a prompt to unlock.
  raw = nullptr;
  std::unique_ptr<SecretCollection, ObjectUnref> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  ErrorPtr collection_error(raw);
  if (!collection || secret_collection_get_locked(collection.get())) return nullptr;

  auto opened = std::make_shared<KeyringSecretStore::Service>();
  opened->bus = std::move(bus);
  opened->service = std::move(service);
  return opened;
}

}  // namespace

std::shared_ptr<KeyringSecretStore> KeyringSecretStore::connect(std::string profile,
                                                                std::chrono::milliseconds wait) {
  if (!session_bus_configured()) return nullptr;
  // A bus or a service that never answers must not hold up the start: the probe runs on its
  // own thread, which is left to end by itself when the wait is over.
  auto probe = std::make_shared<std::promise<std::shared_ptr<Service>>>();
  auto answer = probe->get_future();
  std::thread([probe] { probe->set_value(open_service()); }).detach();
  if (answer.wait_for(wait) != std::future_status::ready) return nullptr;
  auto service = answer.get();
  if (!service) return nullptr;
  return std::make_shared<KeyringSecretStore>(std::move(service), std::move(profile));
}

KeyringSecretStore::KeyringSecretStore(std::shared_ptr<Service> service, std::string profile)
    : service_(std::move(service)), profile_(std::move(profile)) {}

Status KeyringSecretStore::put(std::string_view name, std::string_view value) {
  if (!valid_name(name)) return Error{"invalid secret name"};
  if (value.size() > kMaxValueBytes) return Error{"secret value too long"};
  const std::string key(name);
  const auto label = "Kestrova: " + key;
  std::lock_guard lock(mutex_);
  const auto attrs = attributes(profile_, &key);
  std::unique_ptr<SecretValue, ValueUnref> secret(
      secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* raw = nullptr;
  const bool stored = secret_service_store_sync(service_->service.get(), schema(), attrs.get(),
                                                SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                secret.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (!stored) return failed("store " + key);
  return Done{};
}

Status KeyringSecretStore::remove(std::string_view name) {
  if (!valid_name(name)) return Error{"invalid secret name"};
  const std::string key(name);
  std::lock_guard lock(mutex_);
  const auto attrs = attributes(profile_, &key);
  GError* raw = nullptr;
  // FALSE without an error: nothing matched, which is not a failure.
  secret_service_clear_sync(service_->service.get(), schema(), attrs.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return failed("remove " + key);
  return Done{};
}

Result<std::optional<std::string>> KeyringSecretStore::get(std::string_view name) {
  if (!valid_name(name)) return std::optional<std::string>{};
  const std::string key(name);
  std::lock_guard lock(mutex_);
  const auto attrs = attributes(profile_, &key);
  GError* raw = nullptr;
  std::unique_ptr<SecretValue, ValueUnref> secret(
      secret_service_lookup_sync(service_->service.get(), schema(), attrs.get(), nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return failed("read " + key);
  if (!secret) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret.get(), &length);
  return std::optional<std::string>{std::string(bytes, length)};
}

Result<std::vector<std::string>> KeyringSecretStore::names() {
  std::lock_guard lock(mutex_);
  const auto attrs = attributes(profile_, nullptr);
  GError* raw = nullptr;
  // Listing needs no secret: locked items are listed too, and nothing is unlocked for it.
  std::unique_ptr<GList, ItemsFree> items(secret_service_search_sync(
      service_->service.get(), schema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return failed("list names");
  std::vector<std::string> names;
  for (GList* entry = items.get(); entry != nullptr; entry = entry->next) {
    TablePtr item_attrs(secret_item_get_attributes(SECRET_ITEM(entry->data)));
    const auto* name = static_cast<const char*>(g_hash_table_lookup(item_attrs.get(), "name"));
    if (name != nullptr && valid_name(name)) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace kestrova::secrets
