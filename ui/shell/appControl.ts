// Application control: the backend's kill switch, minimum version and notice.
// Fetched once per page load by the root; a short memo keeps repeated calls
// within a minute from reaching the backend again.

import { appControlApi } from '../api';
import { isRecord } from '../shared';
import { isOfflineBuild } from '../telemetry';

export interface AppControl {
  kill_switch: boolean;
  min_version: string | null;
  message: string | null;
  updated_at: string | null;
  sunsetting: boolean;
  offline_fallback: boolean;
}

export const APP_CONTROL_DEFAULTS: Readonly<AppControl> = Object.freeze({
  kill_switch: false,
  min_version: null,
  message: null,
  updated_at: null,
  sunsetting: false,
  offline_fallback: true,
});

/** How long a stored answer is served without asking again. */
export const APP_CONTROL_MEMO_MS = 60_000;

const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

/** Normalises an answer body; flags count only when exactly true. */
export function normaliseAppControl(body: unknown): AppControl {
  const raw = isRecord(body) ? body : {};
  const minVersion = textOrNull(raw.min_version);
  return {
    kill_switch: raw.kill_switch === true,
    min_version: minVersion,
    message: textOrNull(raw.message),
    updated_at: textOrNull(raw.updated_at),
    sunsetting: raw.sunsetting === true || (minVersion !== null && minVersion !== ''),
    offline_fallback: raw.offline_fallback === true,
  };
}

export interface AppControlFetcherOptions {
  now?: () => number;
  offline?: () => boolean;
}

/** Builds a `fetchAppControl` with its own memo; the app uses the one below. */
export function createAppControlFetcher({
  now = Date.now,
  offline = isOfflineBuild,
}: AppControlFetcherOptions = {}): () => Promise<AppControl> {
  let stored: { at: number; value: AppControl } | null = null;
  return async () => {
    const began = now();
    if (stored && began - stored.at < APP_CONTROL_MEMO_MS) return stored.value;
    if (offline()) return { ...APP_CONTROL_DEFAULTS };
    const answer = await appControlApi.get();
    if (!answer.answered) return { ...APP_CONTROL_DEFAULTS };
    const value = normaliseAppControl(answer.body);
    stored = { at: began, value };
    return value;
  };
}

export const fetchAppControl = createAppControlFetcher();
