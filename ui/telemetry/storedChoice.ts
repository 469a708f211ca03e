// The user's last known telemetry choice as this machine remembers it: the
// cached account preferences first, else the consent screen's record.

import type { TelemetryChoice } from './telemetrySwitch';

export const PREFERENCES_STORAGE_KEY = 'kestrova.preferences';
export const FIRST_RUN_STORAGE_KEY = 'kestrova.firstRun';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The stored JSON object under `key`; null when missing, unreadable or not an object. */
function readObject(storage: Storage, key: string): Record<string, unknown> | null {
  try {
    const text = storage.getItem(key);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    return isRecord(value) ? value : null;
  } catch {
    return null;
  }
}

/**
 * Cached preferences decide when there are any (a `telemetry_opt_in` that is
 * not a boolean reads as true); otherwise a first-run record that says consent
 * was given (only an exact false opts out); otherwise no choice.
 */
export function storedTelemetryChoice(storage?: Storage): TelemetryChoice {
  let store: Storage;
  try {
    // The `localStorage` getter itself throws where storage is denied.
    store = storage ?? globalThis.localStorage;
  } catch {
    return null;
  }
  const preferences = readObject(store, PREFERENCES_STORAGE_KEY);
  if (preferences) {
    const optIn = preferences.telemetry_opt_in;
    return typeof optIn === 'boolean' ? optIn : true;
  }
  const firstRun = readObject(store, FIRST_RUN_STORAGE_KEY);
  if (firstRun?.consentGiven) return firstRun.telemetryOptIn !== false;
  return null;
}
