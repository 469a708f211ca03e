/*
 * Validates a project's chosen provider and settings against the catalogue and keeps them in
 * project_integrations, one row per project and area. checked() does all validation without
 * touching the database. save() runs it before its write, so a rejected setting changes nothing,
 * and stores the cleaned result as a JSON object of strings. load() decodes that JSON leniently
 * and clear() deletes the row. Each database path first resolves the slug to a project id, so a
 * missing project gives not_found and a storage failure gives unavailable.
 */
#include "integrations/project_settings.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "secrets/secret_store.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace kestrova::integrations {
namespace {

using nlohmann::json;

// Longest accepted setting value in bytes, checked before any other rule.
constexpr std::size_t kMaxValueLength = 2048;
// Most bytes of outside text repeated inside an error message.
constexpr std::size_t kMaxEchoLength = 64;

// Outside text inside a detail: short, and on one line.
std::string echoed(std::string_view text) {
  // Example: a 70-byte name is cut to its first 64 bytes and closed with "…'". Control bytes
  // become '?' so the message stays on one line.
  std::string shown(text.substr(0, kMaxEchoLength));
  std::replace_if(
      shown.begin(), shown.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, '?');
  return "'" + shown + (text.size() > kMaxEchoLength ? "…'" : "'");
}

std::string known_ids(Area area) {
  std::string ids;
  // Comma-separated ids in offering order, including kNoProvider for the tracker and
  // source-control lists.
  for (const auto& provider : providers(area)) ids += (ids.empty() ? "" : ", ") + provider.id;
  return ids;
}

bool is_integer(std::string_view text) {
  // Accepts at most 18 digits after an optional leading '-', which always fits in a signed 64-bit
  // integer. "", "-" and "+5" are refused, while leading zeros such as "007" pass.
  const auto digits = text.starts_with('-') ? text.substr(1) : text;
  return !digits.empty() && digits.size() <= 18 &&
         std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// http(s), a host, no credentials in the address (they belong in a secret), no blanks.
std::optional<std::string> url_problem(std::string_view text) {
  const auto lower = text::to_lower_ascii(text);
  std::string_view rest;
  if (lower.starts_with("https://")) {
    rest = text.substr(8);
  } else if (lower.starts_with("http://")) {
    rest = text.substr(7);
  } else {
    return "must start with http:// or https://";
  }
  if (std::any_of(text.begin(), text.end(),
                  [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return "must not hold blanks";
  }
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) {
    return "must not hold a user name or password: store those as a secret";
  }
  if (authority.empty() || authority.starts_with(':')) return "must name a host";
  return std::nullopt;
}

std::optional<std::string> value_problem(const Provider& provider, const ConfigField& field,
                                         const std::string& value) {
  // Checks run in this order and the first failure is returned, so an over-long value is reported
  // as too long even when it is also not a whole number.
  const auto where = provider.display_name + " setting " + field.name;
  if (value.size() > kMaxValueLength) return where + " is too long";
  if (text::has_control_characters(value) || !text::valid_utf8(value)) {
    return where + " must be plain text on one line";
  }
  if (field.kind == "select" &&
      std::find(field.options.begin(), field.options.end(), value) == field.options.end()) {
    std::string options;
    for (const auto& option : field.options) options += (options.empty() ? "" : ", ") + option;
    return where + " must be one of: " + options;
  }
  if (field.kind == "integer" && !is_integer(value)) return where + " must be a whole number";
  if (field.kind == "url") {
    if (auto problem = url_problem(value)) return where + " " + *problem;
  }
  // This field is checked by its name, not its kind, because it holds the name of a stored secret
  // rather than a value.
  if (field.name == "endpoint_secret_name" && !secrets::valid_name(value)) {
    return where + " must be a secret name: letters, digits and _";
  }
  return std::nullopt;
}

std::string encode_config(const std::map<std::string, std::string>& config) {
  json body = json::object();
  for (const auto& [name, value] : config) body[name] = value;
  return body.dump();
}

ProjectSetting decode(std::string provider, const std::string& stored) {
  ProjectSetting setting{std::move(provider), {}};
  // Parsed without exceptions. Text that is not a JSON object yields the provider with an empty
  // config, and non-string members are dropped, so a damaged row still loads.
  const auto body = json::parse(stored, nullptr, false);
  if (!body.is_object()) return setting;
  for (const auto& [name, value] : body.items()) {
    if (value.is_string()) setting.config[name] = value.get<std::string>();
  }
  return setting;
}

// The project's row id, or not_found.
Result<std::int64_t, SettingError> project_id(storage::Connection& c, const std::string& slug) {
  auto id = c.query_one(
      "SELECT id FROM projects WHERE slug = ?1",
      [](const storage::Statement& row) { return row.integer(0); }, slug);
  // A query failure becomes an unavailable error, and no row means the slug names no project.
  if (!id) return SettingError(std::move(id).error());
  if (!*id) return SettingError(SettingError::Kind::not_found, "project not found");
  return **id;
}

}  // namespace

Result<ProjectSetting, std::string> checked(Area area, ProjectSetting setting) {
  const auto* provider = find_provider(area, setting.provider);
  if (provider == nullptr) {
    return "unknown " + std::string(area_name(area)) + " provider " + echoed(setting.provider) +
           " (known: " + known_ids(area) + ")";
  }
  std::map<std::string, std::string> config;
  // Every given setting must belong to the provider, or the whole setting is refused. Values are
  // trimmed, and one that trims to empty is dropped before validation, so it counts as absent.
  for (const auto& [name, raw] : setting.config) {
    const auto* field = find_field(*provider, name);
    if (field == nullptr) return provider->display_name + " has no setting " + echoed(name);
    const std::string value(text::trim(raw));
    if (value.empty()) continue;
    if (auto problem = value_problem(*provider, *field, value)) return *problem;
    config[name] = value;
  }
  // Only required fields are filled from a default, so an optional field such as status_field
  // stays absent unless given. Example: without owner_type the default "organization" is stored,
  // while a missing owner, which has no default, refuses the setting.
  for (const auto& field : provider->config_fields) {
    if (!field.required || config.contains(field.name)) continue;
    if (field.default_value.empty()) {
      return provider->display_name + " needs the setting " + field.name + " (" + field.label + ")";
    }
    config[field.name] = field.default_value;
  }
  // The cleaned map replaces the input, so the caller gets trimmed values and filled-in defaults.
  setting.config = std::move(config);
  return setting;
}

Result<std::optional<ProjectSetting>, SettingError> load(storage::Database& db,
                                                         const std::string& slug, Area area) {
  return db.read(
      [&](storage::Connection& c) -> Result<std::optional<ProjectSetting>, SettingError> {
        auto id = project_id(c, slug);
        if (!id) return std::move(id).error();
        // A missing project returns not_found before this query runs. No row for the area gives
        // nullopt.
        auto row = c.query_one(
            "SELECT provider, config FROM project_integrations WHERE project_id = ?1 AND area = ?2",
            [](const storage::Statement& r) { return decode(r.text(0), r.text(1)); }, *id,
            std::string(area_name(area)));
        if (!row) return SettingError(std::move(row).error());
        return std::move(*row);
      });
}

Result<std::optional<ProjectSetting>, SettingError> save(storage::Database& db,
                                                         const std::string& slug, Area area,
                                                         ProjectSetting setting) {
  // Only tracker and source control treat kNoProvider as clearing. For the model area it goes on
  // to checked() and is refused as an unknown provider.
  if (area != Area::llm && setting.provider == kNoProvider) {
    auto cleared = clear(db, slug, area);
    if (!cleared) return std::move(cleared).error();
    return std::optional<ProjectSetting>{};
  }
  // Validation runs before the write, so bad input is reported as invalid without touching the
  // database.
  auto valid = checked(area, std::move(setting));
  if (!valid) return SettingError(SettingError::Kind::invalid, std::move(valid).error());
  return db.write([&](storage::Connection& c)
                      -> Result<std::optional<ProjectSetting>, SettingError> {
    auto id = project_id(c, slug);
    if (!id) return std::move(id).error();
    // Upsert keyed on (project_id, area): saving again replaces the provider, config and timestamp
    // of the single row for that area.
    auto stored = c.run(
        "INSERT INTO project_integrations (project_id, area, provider, config, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (project_id, area) DO UPDATE SET "
        "provider = excluded.provider, config = excluded.config, updated_at = excluded.updated_at",
        *id, std::string(area_name(area)), valid->provider, encode_config(valid->config),
        now_iso8601());
    if (!stored) return SettingError(std::move(stored).error());
    // Answers the checked setting, which may differ from the input by trimming and defaults.
    return std::optional<ProjectSetting>{*valid};
  });
}

Result<Done, SettingError> clear(storage::Database& db, const std::string& slug, Area area) {
  return db.write([&](storage::Connection& c) -> Result<Done, SettingError> {
    auto id = project_id(c, slug);
    if (!id) return std::move(id).error();
    // Deleting a row that does not exist still answers Done; only a missing project or a storage
    // failure is an error.
    auto removed = c.run("DELETE FROM project_integrations WHERE project_id = ?1 AND area = ?2",
                         *id, std::string(area_name(area)));
    if (!removed) return SettingError(std::move(removed).error());
    return Done{};
  });
}

}  // namespace kestrova::integrations
