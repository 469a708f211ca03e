import { afterEach, describe, expect, it, vi } from 'vitest';
import { FIRST_RUN_DEFAULTS, FIRST_RUN_KEY, normaliseFirstRun, readFirstRun, updateFirstRun } from './firstRun';

afterEach(() => localStorage.clear());

describe('first-run record', () => {
  it.each([
    ['null', null],
    ['an array', [true]],
    ['a text', 'tourSeen'],
    ['a number', 1],
  ])('reads %s as the defaults', (_, value) => {
    expect(normaliseFirstRun(value)).toEqual(FIRST_RUN_DEFAULTS);
  });

  it('normalises each field by its own rule', () => {
    expect(
      normaliseFirstRun({ tourSeen: 1, consentGiven: '', telemetryOptIn: 'no', consentedAt: 5, permissionsSeen: 'yes' }),
    ).toEqual({ tourSeen: true, consentGiven: false, telemetryOptIn: true, consentedAt: null, permissionsSeen: true });
    expect(normaliseFirstRun({ telemetryOptIn: false, consentedAt: '2025-01-01T00:00:00Z' })).toMatchObject({
      telemetryOptIn: false,
      consentedAt: '2025-01-01T00:00:00Z',
    });
  });

  it('gives the defaults for unparsable text and for a failing store', () => {
    localStorage.setItem(FIRST_RUN_KEY, '{tourSeen');
    expect(readFirstRun()).toEqual(FIRST_RUN_DEFAULTS);
    localStorage.setItem(FIRST_RUN_KEY, JSON.stringify({ tourSeen: true }));
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(readFirstRun()).toEqual(FIRST_RUN_DEFAULTS);
  });

  it('re-reads before each change and writes the whole record back', () => {
    updateFirstRun({ tourSeen: true });
    // Another writer in between: its field must survive the next change.
    localStorage.setItem(FIRST_RUN_KEY, JSON.stringify({ tourSeen: true, permissionsSeen: true }));
    const next = updateFirstRun({ consentGiven: true, telemetryOptIn: false });
    const expected = { ...FIRST_RUN_DEFAULTS, tourSeen: true, permissionsSeen: true, consentGiven: true, telemetryOptIn: false };
    expect(next).toEqual(expected);
    expect(JSON.parse(localStorage.getItem(FIRST_RUN_KEY)!)).toEqual(expected);
  });

  it('still answers the changed record when the store refuses the write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(updateFirstRun({ tourSeen: true }).tourSeen).toBe(true);
    expect(readFirstRun().tourSeen).toBe(false);
  });
});
