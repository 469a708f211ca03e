#pragma once

#include <map>
#include <optional>
#include <string>

#include "integrations/catalogue.hpp"
#include "kestrova/result.hpp"
#include "storage/database.hpp"

// A project's tracker, source control and model provider: a provider of the catalogue and its
// settings, kept in the database with the project and gone with it. Only names of secrets are
// kept here, never a value.
namespace kestrova::integrations {

struct ProjectSetting {
  std::string provider;
  std::map<std::string, std::string> config;  // field name → text, empty values left out
};

struct SettingError {
  enum class Kind { not_found, invalid, unavailable };
  SettingError(Error error) : kind(Kind::unavailable), message(std::move(error.message)) {}
  SettingError(Kind k, std::string text) : kind(k), message(std::move(text)) {}
  Kind kind;
  std::string message;
};

// `setting` checked against the provider's catalogue entry: a known provider, only its fields,
// select values among the options, integers that parse, http(s) addresses without credentials,
// secret names that are names, required fields present (a missing one takes its default).
// Values are trimmed and empty ones dropped. The error is the text to show.
Result<ProjectSetting, std::string> checked(Area area, ProjectSetting setting);

// The project's setting of `area`, nullopt when none is set.
Result<std::optional<ProjectSetting>, SettingError> load(storage::Database& db,
                                                         const std::string& slug, Area area);
// Checks and stores; answers what is stored. The tracker's and source control's "none" clears
// the setting instead (nullopt).
Result<std::optional<ProjectSetting>, SettingError> save(storage::Database& db,
                                                         const std::string& slug, Area area,
                                                         ProjectSetting setting);
Result<Done, SettingError> clear(storage::Database& db, const std::string& slug, Area area);

}  // namespace kestrova::integrations
