import { afterEach, describe, expect, it, vi } from 'vitest';
import { isFlagOff, isFlagOn } from './buildSettings';
import { telemetryAllowed, type TelemetryChoice } from './telemetrySwitch';

describe('flag texts', () => {
  it.each([
    // text, reads as on, reads as off
    ['1', true, false],
    [' ON ', true, false],
    ['Yes', true, false],
    ['TRUE\n', true, false],
    ['enabled', true, false],
    ['off', false, true],
    ['\t0', false, true],
    ['No', false, true],
    [' FALSE', false, true],
    ['Disabled', false, true],
    ['', false, false],
    [undefined, false, false],
    ['y', false, false],
    ['of f', false, false],
  ])('%j: on %s, off %s', (text, on, off) => {
    expect(isFlagOn(text)).toBe(on);
    expect(isFlagOff(text)).toBe(off);
  });
});

describe('the switch', () => {
  const none = { offline: '', telemetry: '' };
  it.each<[string, { offline: string; telemetry: string }, TelemetryChoice, boolean]>([
    ['on by default', none, null, true],
    ['the user opted in', none, true, true],
    ['the user opted out', none, false, false],
    ['offline build, whatever the user chose', { offline: 'yes', telemetry: '' }, true, false],
    ['telemetry off at build time, whatever the user chose', { offline: '', telemetry: 'Off' }, true, false],
    ['telemetry "on" at build time is no override of an opt-out', { offline: '', telemetry: 'on' }, false, false],
    ['an offline flag that reads off leaves telemetry on', { offline: 'off', telemetry: '' }, null, true],
  ])('%s', (_, settings, choice, expected) => {
    expect(telemetryAllowed(settings, choice)).toBe(expected);
  });
});

describe('isTelemetryEnabled', () => {
  afterEach(() => vi.unstubAllEnvs());

  it('follows the latest choice, and the build flag wins over it', async () => {
    vi.resetModules();
    const { isTelemetryEnabled, setTelemetryEnabledForTests } = await import('./telemetrySwitch');
    vi.stubEnv('KESTROVA_OFFLINE', '');
    vi.stubEnv('KESTROVA_TELEMETRY', '');
    expect(isTelemetryEnabled()).toBe(true);
    setTelemetryEnabledForTests(false);
    expect(isTelemetryEnabled()).toBe(false);
    setTelemetryEnabledForTests(true);
    expect(isTelemetryEnabled()).toBe(true);
    vi.stubEnv('KESTROVA_TELEMETRY', ' disabled ');
    expect(isTelemetryEnabled()).toBe(false);
  });
});
