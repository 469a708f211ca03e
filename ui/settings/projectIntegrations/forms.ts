// The project integration dialog's forms: what each tab starts from, what
// choosing another provider keeps, and what Save sends.

import type {
  ProjectIntegrationSetting,
  ProjectIntegrationUpdate,
  ProjectLlmConfig,
  ProjectLlmConfigUpdate,
  ProviderRecord,
} from '../../api';

export type IntegrationTab = 'tracker' | 'vcs' | 'llm';

export const INTEGRATION_TABS: readonly IntegrationTab[] = ['tracker', 'vcs', 'llm'];

export interface IntegrationForm {
  /** Provider id, "" when none is chosen. */
  provider: string;
  /** Config values as typed, by field name. */
  config: Record<string, string>;
  /** Secrets typed in this dialog, by name; never read back from the backend. */
  secrets: Record<string, string>;
}

export const EMPTY_FORM: IntegrationForm = { provider: '', config: {}, secrets: {} };

/** A stored or default value as a field shows it; undefined when there is none. */
function asText(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

function defaultsOf(provider: ProviderRecord | undefined): Record<string, string> {
  const config: Record<string, string> = {};
  for (const field of provider?.config_fields ?? []) {
    const text = asText(field.default);
    if (text !== undefined) config[field.name] = text;
  }
  return config;
}

function formFor(providers: readonly ProviderRecord[], id: string, stored: Record<string, unknown>): IntegrationForm {
  const config = defaultsOf(providers.find((provider) => provider.id === id));
  for (const [name, value] of Object.entries(stored)) {
    const text = asText(value);
    if (text !== undefined) config[name] = text;
  }
  return { provider: id, config, secrets: {} };
}

/** A tracker or source-control tab: the stored provider, its defaults overlaid with the stored config. */
export function formFromSetting(providers: readonly ProviderRecord[], setting: ProjectIntegrationSetting | null): IntegrationForm {
  const id = typeof setting?.provider === 'string' ? setting.provider : '';
  if (id === '') return EMPTY_FORM;
  return formFor(providers, id, setting?.config ?? {});
}

/** The model-provider tab: only a configured setting that names its provider. */
export function formFromLlm(providers: readonly ProviderRecord[], setting: ProjectLlmConfig | null): IntegrationForm {
  const id = setting?.configured === true ? setting.config?.provider : undefined;
  if (typeof id !== 'string' || id === '') return EMPTY_FORM;
  const { provider: _provider, version: _version, ...stored } = setting?.config ?? {};
  return formFor(providers, id, stored);
}

/**
 * Another provider chosen: each of its fields takes its default, else what was
 * typed under the same field name, else nothing. Typed secrets are dropped.
 */
export function switchProvider(form: IntegrationForm, provider: ProviderRecord | undefined, id: string): IntegrationForm {
  const config: Record<string, string> = {};
  for (const field of provider?.config_fields ?? []) {
    config[field.name] = asText(field.default) ?? form.config[field.name] ?? '';
  }
  return { provider: id, config, secrets: {} };
}

export type SettingWrite =
  | { method: 'DELETE' }
  | { method: 'PUT'; body: ProjectIntegrationUpdate }
  | { method: 'PUT'; body: ProjectLlmConfigUpdate };

export interface SavePlan {
  /** Stored one after another, before the setting. */
  secrets: Array<{ name: string; value: string }>;
  setting: SettingWrite;
}

const LLM_FIELDS = ['deployment', 'model', 'endpoint', 'endpoint_secret_name', 'api_version'] as const;

/** What Save sends for `tab`: the typed secrets, then the setting (cleared when no provider is chosen). */
export function savePlan(tab: IntegrationTab, form: IntegrationForm): SavePlan {
  const secrets = Object.entries(form.secrets)
    .map(([name, value]) => ({ name, value: value.trim() }))
    .filter((secret) => secret.value !== '');
  const config: Record<string, string> = {};
  for (const [name, value] of Object.entries(form.config)) {
    if (value.trim() !== '') config[name] = value.trim();
  }
  if (tab === 'llm') {
    if (form.provider === '') return { secrets, setting: { method: 'DELETE' } };
    const body: ProjectLlmConfigUpdate = {
      provider: form.provider,
      deployment: null,
      model: null,
      endpoint: null,
      endpoint_secret_name: null,
      api_version: null,
    };
    for (const field of LLM_FIELDS) body[field] = config[field] ?? null;
    return { secrets, setting: { method: 'PUT', body } };
  }
  if (form.provider === '' || form.provider === 'none') return { secrets, setting: { method: 'DELETE' } };
  return { secrets, setting: { method: 'PUT', body: { provider: form.provider, config } } };
}
