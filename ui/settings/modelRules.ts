// What the Models and Context sections read from the agent settings and what
// they send back. Pure rules over the shared model catalog.

import type { AgentSettings, AgentSettingsUpdate } from '../api';
import { ModelCatalog, type ProviderKey, type ProviderModels } from '../conversation';

export const PROVIDERS = Object.keys(ModelCatalog) as ProviderKey[];

/** The provider as read: one of the catalog's, "anthropic" when missing, empty or unknown. */
export function readProvider(settings: AgentSettings | null): ProviderKey {
  const provider = settings?.provider;
  return provider && (PROVIDERS as string[]).includes(provider) ? (provider as ProviderKey) : 'anthropic';
}

export function catalogOf(provider: ProviderKey): ProviderModels {
  return ModelCatalog[provider];
}

export function catalogModel(provider: ProviderKey, id: string) {
  const entry = catalogOf(provider);
  return [...entry.recommended, ...entry.alternate].find((option) => option.id === id);
}

const MODEL_VARIABLES: Record<ProviderKey, string> = {
  anthropic: 'KESTROVA_ANTHROPIC_MODEL',
  openai: 'KESTROVA_OPENAI_MODEL',
  'azure-openai': 'KESTROVA_AZURE_OPENAI_DEPLOYMENT',
};

/**
 * The main model as stored: the current provider's model variable, else the
 * first of the others that is present, else "". The provider's own comes
 * first because each provider keeps its model apart: after a switch from
 * Anthropic to OpenAI the old Claude id is still stored.
 */
export function readMainModel(settings: AgentSettings | null): string {
  const overrides = settings?.env_overrides ?? {};
  const own = MODEL_VARIABLES[readProvider(settings)];
  for (const name of [own, ...Object.values(MODEL_VARIABLES)]) {
    const value = overrides[name];
    if (value) return value;
  }
  return '';
}

/** A number field's text from a stored variable: "" when absent. */
export function readTokens(settings: AgentSettings | null, name: 'KESTROVA_COMPACTION_TRIGGER_TOKENS' | 'KESTROVA_TRIM_MAX_TOKENS'): string {
  return settings?.env_overrides?.[name] ?? '';
}

/** The main model and whether it is being typed in as a custom id. */
export interface ModelChoiceState {
  provider: ProviderKey;
  model: string;
  custom: boolean;
}

export type ModelChoiceAction =
  | { type: 'loaded'; provider: ProviderKey; model: string }
  | { type: 'provider'; provider: ProviderKey }
  | { type: 'pick'; id: string }
  | { type: 'other' }
  | { type: 'type'; text: string };

export function modelChoiceReducer(state: ModelChoiceState, action: ModelChoiceAction): ModelChoiceState {
  switch (action.type) {
    case 'loaded':
      return {
        provider: action.provider,
        model: action.model,
        custom: action.model !== '' && !catalogModel(action.provider, action.model),
      };
    case 'provider': {
      // A model the new provider also offers stays; anything else becomes its default.
      const keep = catalogModel(action.provider, state.model) !== undefined;
      return { provider: action.provider, model: keep ? state.model : catalogOf(action.provider).defaultModel, custom: false };
    }
    case 'pick':
      return { ...state, model: action.id, custom: false };
    case 'other':
      return { ...state, model: catalogModel(state.provider, state.model) ? '' : state.model, custom: true };
    case 'type':
      return { ...state, model: action.text, custom: !catalogModel(state.provider, action.text) };
  }
}

/** What the Models section sends: `model` only when there is one. */
export function modelsUpdate(choice: ModelChoiceState, summary: string, embeddings: string): AgentSettingsUpdate {
  const model = choice.model.trim();
  return {
    provider: choice.provider,
    ...(model === '' ? {} : { model }),
    summary_model: summary.trim(),
    embeddings_model: embeddings.trim(),
  };
}

/** A token field as sent: its number, 0 (the default applies) when empty. */
export function tokensValue(text: string): number {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : 0;
}

export function contextUpdate(provider: ProviderKey, compaction: string, trim: string): AgentSettingsUpdate {
  return { provider, compaction_trigger_tokens: tokensValue(compaction), trim_max_tokens: tokensValue(trim) };
}

/** Cross-provider suggestions for the per-purpose overrides, in this order. */
export const MODEL_SUGGESTIONS = [
  'anthropic:claude-haiku-4-5',
  'anthropic:claude-sonnet-4-6',
  'openai:gpt-5.4-mini',
  'openai:gpt-4o-mini',
  'openai:text-embedding-3-small',
  'openai:text-embedding-3-large',
] as const;
