// The texts of the Activity tab, from one agent status.

import type { AgentStatus } from '../api';

export const RECENT_SHOWN = 10;
const PREVIEW_CHARS = 120;

export function tokensLine({ tokens }: Pick<AgentStatus, 'tokens'>): string {
  return `tokens: ${tokens.in} in · ${tokens.out} out · ${tokens.total} total`;
}

/** Only when something was read from or written to the provider's cache. */
export function cacheLine({ tokens }: Pick<AgentStatus, 'tokens'>): string | null {
  if (!(tokens.cache_read > 0) && !(tokens.cache_creation > 0)) return null;
  return `cache: ${tokens.cache_read} read · ${tokens.cache_creation} create`;
}

/** Only once the thread has cost something. */
export function costLine(status: Pick<AgentStatus, 'cost_usd' | 'turns'>): string | null {
  if (!(status.cost_usd > 0)) return null;
  return `cost: $${status.cost_usd.toFixed(4)} · turns: ${status.turns}`;
}

/** Cut by characters, never inside one. */
export function blockedPreview(preview: string): string {
  const chars = Array.from(preview);
  return chars.length > PREVIEW_CHARS ? chars.slice(0, PREVIEW_CHARS).join('') + '…' : preview;
}

/** The last few events, oldest first as the backend sends them. */
export function recentShown(recent: AgentStatus['recent']): AgentStatus['recent'] {
  return recent.slice(-RECENT_SHOWN);
}

/** Hour, minute and second, two digits each, in the user's locale. */
export function eventTime(ts: number, locale?: string): string {
  return new Date(ts * 1000).toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit', second: '2-digit' });
}
