import { afterEach, describe, expect, it, vi } from 'vitest';
import { rememberedTelemetryChoice } from './telemetryChoice';

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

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
    for (const [key, text] of Object.entries(entries)) localStorage.setItem(key, text);
    expect(rememberedTelemetryChoice()).toBe(expected);
  });

  it('reads as no choice when the store fails', () => {
    localStorage.setItem('kestrova.preferences', prefs(false));
    vi.spyOn(globalThis, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('storage denied', 'SecurityError');
    });
    expect(rememberedTelemetryChoice()).toBeNull();
  });
});
