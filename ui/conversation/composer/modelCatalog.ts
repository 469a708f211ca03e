// The built-in providers and models the picker (and the settings) offer.

export interface ModelOption {
  id: string;
  label: string;
  description?: string;
}

export interface ProviderModels {
  label: string;
  defaultModel: string;
  allowsCustom: boolean;
  recommended: readonly ModelOption[];
  alternate: readonly ModelOption[];
}

const plain = (id: string): ModelOption => ({ id, label: id });

export const ModelCatalog = {
  anthropic: {
    label: 'Anthropic (Claude)',
    defaultModel: 'claude-opus-4-8',
    allowsCustom: true,
    recommended: [
      { id: 'claude-opus-4-8', label: 'Claude Opus 4.8', description: 'Most capable — complex reasoning, agentic coding (1M context)' },
      { id: 'claude-sonnet-4-6', label: 'Claude Sonnet 4.6', description: 'Best balance of speed and intelligence (1M context)' },
      { id: 'claude-haiku-4-5', label: 'Claude Haiku 4.5', description: 'Fastest, near-frontier' },
    ],
    alternate: [
      { id: 'claude-opus-4-7', label: 'Claude Opus 4.7', description: 'Previous flagship' },
      { id: 'claude-sonnet-4-5', label: 'Claude Sonnet 4.5' },
      { id: 'claude-haiku-4-5-20251001', label: 'Claude Haiku 4.5 (2025-10-01)', description: 'Pinned snapshot' },
    ],
  },
  openai: {
    label: 'OpenAI (GPT)',
    defaultModel: 'gpt-5.5',
    allowsCustom: true,
    recommended: [
      { id: 'gpt-5.5', label: 'GPT-5.5', description: 'Frontier intelligence for agentic + coding' },
      { id: 'gpt-5.5-pro', label: 'GPT-5.5 pro', description: 'Maximum capability (premium pricing)' },
      { id: 'gpt-5.3-codex', label: 'GPT-5.3 Codex', description: 'Most capable agentic coding model' },
    ],
    alternate: [
      { id: 'gpt-5.4', label: 'GPT-5.4', description: 'Previous flagship' },
      { id: 'gpt-5.4-mini', label: 'GPT-5.4 mini' },
    ],
  },
  'azure-openai': {
    label: 'Azure OpenAI',
    defaultModel: 'gpt-5.5',
    allowsCustom: true,
    recommended: [plain('gpt-5.5'), plain('gpt-4o'), plain('gpt-4o-mini')],
    alternate: [plain('gpt-5.4'), plain('gpt-5.4-mini')],
  },
} as const satisfies Record<string, ProviderModels>;

export type ProviderKey = keyof typeof ModelCatalog;

export interface PickerOption extends ModelOption {
  provider: ProviderKey;
  providerLabel: string;
}

function pickerOptions(): PickerOption[] {
  return (Object.keys(ModelCatalog) as ProviderKey[]).flatMap((provider) => {
    const entry: ProviderModels = ModelCatalog[provider];
    return [...entry.recommended, ...entry.alternate].map((option) => ({ ...option, provider, providerLabel: entry.label }));
  });
}

/**
 * Every option in picker order: providers as listed, recommended before
 * alternate. Marked pure so that a bundle which never shows the picker
 * leaves the catalogue out.
 */
export const PICKER_OPTIONS: readonly PickerOption[] = /* @__PURE__ */ pickerOptions();

const CLAUDE_ID = /^claude-(opus|sonnet|haiku)-(\d+)-(\d+)(?:-\d{8})?$/;
const OPENAI_ID = /^(?:gpt-|o\d)/i;

/** "claude-sonnet-4-6" → "Sonnet 4.6", "gpt-5.5-pro" → "GPT-5.5-PRO"; anything else unchanged. */
export function modelDisplayName(id: string): string {
  if (!id) return '';
  const claude = CLAUDE_ID.exec(id);
  if (claude) return `${claude[1]![0]!.toUpperCase()}${claude[1]!.slice(1)} ${claude[2]}.${claude[3]}`;
  if (OPENAI_ID.test(id)) return id.toUpperCase();
  return id;
}
