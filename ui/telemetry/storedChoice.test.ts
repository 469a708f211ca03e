import { describe, expect, it } from 'vitest';
import { storedTelemetryChoice } from './storedChoice';

function storeWith(entries: Record<string, string>): Storage {
  const storage = new Map(Object.entries(entries));
  return { getItem: (key: string) => storage.get(key) ?? null } as Storage; // only reads are made
}

const prefs = (value: unknown) => JSON.stringify({ telemetry_opt_in: value, language: 'en' });
const firstRun = (record: object) => JSON.stringify(record);

describe('the remembered telemetry choice', () => {
  it.each<[string, Record<string, string>, boolean | null]>([
    ['nothing stored', {}, null],
    ['cached preferences opt out', { 'kestrova.preferences': prefs(false) }, false],
    ['cached preferences opt in', { 'kestrova.preferences': prefs(true) }, true],
    ['a preference that is not a boolean reads as on', { 'kestrova.preferences': prefs('no') }, true],
    [
      'cached preferences win over the consent record',
      { 'kestrova.preferences': prefs(true), 'kestrova.firstRun': firstRun({ consentGiven: true, telemetryOptIn: false }) },
      true,
    ],
    ['consent given with telemetry off', { 'kestrova.firstRun': firstRun({ consentGiven: true, telemetryOptIn: false }) }, false],
    ['consent given, a non-boolean opt-in reads as on', { 'kestrova.firstRun': firstRun({ consentGiven: 1, telemetryOptIn: 'no' }) }, true],
    ['no consent yet: the record says nothing', { 'kestrova.firstRun': firstRun({ consentGiven: false, telemetryOptIn: false }) }, null],
    [
      'unparsable preferences fall through to the consent record',
      { 'kestrova.preferences': '{oops', 'kestrova.firstRun': firstRun({ consentGiven: true, telemetryOptIn: false }) },
      false,
    ],
    ['preferences that are not an object count as none', { 'kestrova.preferences': '[false]' }, null],
  ])('%s', (_, entries, expected) => {
    expect(storedTelemetryChoice(storeWith(entries))).toBe(expected);
  });

  it('reads as no choice when the store fails', () => {
    const broken = { getItem: () => { throw new Error('denied'); } } as unknown as Storage; // reads only
    expect(storedTelemetryChoice(broken)).toBeNull();
  });
});
