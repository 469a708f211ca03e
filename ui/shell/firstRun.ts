// The first-run record: which of the tour, consent and permissions screens
// this installation has already passed, and the telemetry choice of consent.

import { readItem, writeItem } from './storage';

export const FIRST_RUN_KEY = 'kestrova.firstRun';

export interface FirstRunRecord {
  tourSeen: boolean;
  consentGiven: boolean;
  telemetryOptIn: boolean;
  /** ISO 8601 time of the consent. */
  consentedAt: string | null;
  permissionsSeen: boolean;
}

export const FIRST_RUN_DEFAULTS: Readonly<FirstRunRecord> = Object.freeze({
  tourSeen: false,
  consentGiven: false,
  telemetryOptIn: true,
  consentedAt: null,
  permissionsSeen: false,
});

/**
 * Field by field: flags are true only when truthy, the telemetry choice is
 * off only for an exact false, and the consent time is kept only as text.
 * Anything that is not an object gives the defaults.
 */
export function normaliseFirstRun(value: unknown): FirstRunRecord {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return { ...FIRST_RUN_DEFAULTS };
  const raw = value as Record<string, unknown>;
  return {
    tourSeen: Boolean(raw.tourSeen),
    consentGiven: Boolean(raw.consentGiven),
    telemetryOptIn: raw.telemetryOptIn !== false,
    consentedAt: typeof raw.consentedAt === 'string' ? raw.consentedAt : null,
    permissionsSeen: Boolean(raw.permissionsSeen),
  };
}

export function readFirstRun(): FirstRunRecord {
  const text = readItem(FIRST_RUN_KEY);
  if (text === null) return { ...FIRST_RUN_DEFAULTS };
  try {
    return normaliseFirstRun(JSON.parse(text));
  } catch {
    return { ...FIRST_RUN_DEFAULTS };
  }
}

/** Re-reads the record, applies `change` and writes the whole record back; returns it. */
export function updateFirstRun(change: Partial<FirstRunRecord>): FirstRunRecord {
  const next = { ...readFirstRun(), ...change };
  writeItem(FIRST_RUN_KEY, JSON.stringify(next));
  return next;
}
