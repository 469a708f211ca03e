// Agent settings, the security gate and project integrations.

/** The agent settings as read; only these fields are used. */
export interface AgentSettings {
  /** "anthropic" when missing or empty. */
  provider?: string;
  model?: string;
  keys_present?: Record<string, boolean>;
  env_overrides?: Record<string, string>;
  models?: { summary?: string; embeddings?: string };
}

/** A settings change; only the sending section's fields are included (the backend merges). */
export interface AgentSettingsUpdate {
  provider: string;
  model?: string;
  summary_model?: string;
  embeddings_model?: string;
  /** 0 means the default applies. */
  compaction_trigger_tokens?: number;
  trim_max_tokens?: number;
  language?: string;
}

/** The security gate as the backend answers; missing fields take the screen's defaults. */
export interface SecurityGateSettings {
  enabled?: boolean;
  severity?: string;
  code_scan?: boolean;
  /** Who made the last change, when known. */
  changed_by?: { user_id?: string | null; email?: string | null } | null;
  /** ISO 8601 UTC. */
  changed_at?: string | null;
}

export interface SecurityGateUpdate {
  enabled: boolean;
  severity: string;
  /** Only when the change concerns the code scan. */
  code_scan?: boolean;
}

export interface ProviderSecret {
  name: string;
  label: string;
  /** "password" hides the input. */
  kind?: string;
  required: boolean;
  scopes_hint?: string;
}

export interface ProviderConfigField {
  name: string;
  label: string;
  /** "select", "url", "integer", or text. */
  kind?: string;
  options?: string[];
  default?: unknown;
  required?: boolean;
  help?: string;
  placeholder?: string;
}

export interface ProviderRecord {
  id: string;
  display_name: string;
  description?: string;
  stub?: boolean;
  secrets: ProviderSecret[];
  config_fields: ProviderConfigField[];
}

export interface ProviderCatalogue {
  tracker: ProviderRecord[];
  vcs: ProviderRecord[];
  llm: ProviderRecord[];
}

/** A project's tracker or source-control setting as read. */
export interface ProjectIntegrationSetting {
  provider?: string | null;
  config?: Record<string, unknown> | null;
}

export interface ProjectIntegrationUpdate {
  provider: string;
  config: Record<string, string>;
}

/** A project's model-provider setting as read. */
export interface ProjectLlmConfig {
  configured?: boolean;
  config?: { provider?: string; [field: string]: unknown } | null;
}

export interface ProjectLlmConfigUpdate {
  provider: string | null;
  deployment: string | null;
  model: string | null;
  endpoint: string | null;
  endpoint_secret_name: string | null;
  api_version: string | null;
}
