// The first-run record: which of the tour, consent and permissions screens
// this installation has already passed, and the telemetry choice of consent.

import { isRecord } from '../shared';
import { readJson, writeJson } from '../shared';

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
  if (!isRecord(value)) return { ...FIRST_RUN_DEFAULTS };
  return {
    tourSeen: Boolean(value.tourSeen),
    consentGiven: Boolean(value.consentGiven),
    telemetryOptIn: value.telemetryOptIn !== false,
    consentedAt: typeof value.consentedAt === 'string' ? value.consentedAt : null,
    permissionsSeen: Boolean(value.permissionsSeen),
  };
}

/** The stored record; a missing, unreadable or unparsable one gives the defaults. */
export function readFirstRun(): FirstRunRecord {
  return normaliseFirstRun(readJson(FIRST_RUN_KEY));
}

/** Re-reads the record, applies `change` and writes the whole record back; returns it. */
export function updateFirstRun(change: Partial<FirstRunRecord>): FirstRunRecord {
  const next = { ...readFirstRun(), ...change };
  writeJson(FIRST_RUN_KEY, next);
  return next;
}
