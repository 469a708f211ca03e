// Credentials, integrations and MCP servers as the connections endpoints list
// them. No answer ever carries a secret's value.

export interface CredentialProvider {
  display_name: string;
  /** "llm" marks a model provider. */
  kind: string;
}

/** A credential as listed; its value is never part of it. */
export interface CredentialRecord {
  name: string;
  label: string;
  stored: boolean;
  providers: CredentialProvider[];
  scopes_hint?: string;
  /** "password" and "token" are secret; other kinds are shown in clear. */
  kind: string;
}

/** Where the backend keeps secrets: the OS key store, or a file only the user can read. */
export type SecretStore = 'keyring' | 'file';

export interface CredentialList {
  credentials: CredentialRecord[];
  /** The names that hold a value. */
  stored_names: string[];
  secret_store?: SecretStore;
}

export interface IntegrationSecret {
  name: string;
  label: string;
  stored: boolean;
  scopes_hint?: string;
}

export interface IntegrationRecord {
  id: string;
  /** "tracker", or anything else for source control. */
  kind: string;
  display_name: string;
  description?: string;
  stub: boolean;
  connected: boolean;
  /** Removed on disconnect. */
  required_secret_names: string[];
  secrets: IntegrationSecret[];
}

export interface IntegrationList {
  integrations: IntegrationRecord[];
}

export type McpScope = 'global' | 'project';

/** One MCP server of a scope's list. */
export interface McpServerRecord {
  name: string;
  transport?: string;
  command?: string;
  args?: string[];
  url?: string;
  /** A value may name a stored secret as `${NAME}`. */
  env?: Record<string, string>;
  enabled?: boolean;
  source?: McpScope;
}

export interface McpServerList {
  servers: McpServerRecord[];
}

/** An entry of the server configuration document; members only when they apply. */
export interface McpServerEntry {
  transport?: string;
  command?: string;
  args?: string[];
  url?: string;
  env?: Record<string, string>;
  enabled?: false;
  [member: string]: unknown;
}

/** What a scope's servers are written back as. */
export interface McpServerDocument {
  mcpServers: Record<string, McpServerEntry>;
}

export interface McpTemplate {
  name: string;
  description?: string;
  required_env_vars: string[];
}

export interface McpTemplateList {
  templates: McpTemplate[];
}

export interface McpTemplateInstall {
  template_name: string;
  install_as: string;
}

export interface McpDiagnosis {
  name: string;
  loaded: boolean;
  /** Only the count is used. */
  tools?: unknown[];
  error?: string;
}

export interface McpDiagnosisResult {
  servers: McpDiagnosis[];
}
