#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "integrations/project_settings.hpp"
#include "kestrova/result.hpp"

// The bodies of PUT /api/orchestrator/projects/{slug}/{tracker,vcs,llm} as a project setting,
// and the settings as the answers carry them. Errors are the detail of a 422.
namespace kestrova::api::integrations {

// {"provider": id, "config": {field: text}}.
Result<kestrova::integrations::ProjectSetting, std::string> setting_from_body(
    const nlohmann::json& body);

// {"provider": id, "deployment", "model", "endpoint", "endpoint_secret_name", "api_version"}:
// each a text or null; null and empty texts are left out.
Result<kestrova::integrations::ProjectSetting, std::string> llm_setting_from_body(
    const nlohmann::json& body);

// {"provider": id or null, "config": {...}}.
nlohmann::json setting_json(const std::optional<kestrova::integrations::ProjectSetting>& setting);

// {"configured": bool, "config": {"provider": id, field: text, ...}}.
nlohmann::json llm_setting_json(
    const std::optional<kestrova::integrations::ProjectSetting>& setting);

}  // namespace kestrova::api::integrations
