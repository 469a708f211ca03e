import { afterEach, describe, expect, it, vi } from 'vitest';
import { APP_CONTROL_DEFAULTS, createAppControlFetcher, normaliseAppControl } from './appControl';

const json = (body: unknown, status = 200) =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });

describe('normaliseAppControl', () => {
  it('counts flags only when exactly true and keeps only texts', () => {
    expect(
      normaliseAppControl({ kill_switch: 'true', min_version: 28, message: 'hi', sunsetting: 1, offline_fallback: 'yes' }),
    ).toEqual({ kill_switch: false, min_version: null, message: 'hi', updated_at: null, sunsetting: false, offline_fallback: false });
  });

  it('marks a build as sunsetting once a minimum version is named', () => {
    expect(normaliseAppControl({ min_version: '0.2.28', kill_switch: false }).sunsetting).toBe(true);
    expect(normaliseAppControl({ min_version: '' }).sunsetting).toBe(false);
  });
});

describe('fetchAppControl', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('asks for JSON at the backend, then serves the answer from memory for 60 s', async () => {
    let clock = 1_000;
    const fetch = vi.fn(async () => json({ kill_switch: true }));
    vi.stubGlobal('fetch', fetch);
    const fetchAppControl = createAppControlFetcher({ now: () => clock, offline: () => false });

    expect((await fetchAppControl()).kill_switch).toBe(true);
    expect(fetch).toHaveBeenCalledWith('http://127.0.0.1:8005/api/app/control', {
      headers: { Accept: 'application/json' },
    });
    clock += 59_999;
    await fetchAppControl();
    expect(fetch).toHaveBeenCalledTimes(1);
    clock += 1;
    await fetchAppControl();
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['an error status', async () => json({ kill_switch: true }, 503)],
  ])('answers the defaults after %s and stores nothing', async (_, respond) => {
    const fetch = vi.fn(respond);
    vi.stubGlobal('fetch', fetch);
    const fetchAppControl = createAppControlFetcher({ offline: () => false });
    expect(await fetchAppControl()).toEqual(APP_CONTROL_DEFAULTS);
    await fetchAppControl();
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it('reads a body that is not JSON as an empty object', async () => {
    vi.stubGlobal('fetch', async () => json('<html>'));
    const fetchAppControl = createAppControlFetcher({ offline: () => false });
    // Unlike the defaults, a real answer that leaves the field out has no offline fallback.
    expect(await fetchAppControl()).toEqual({ ...APP_CONTROL_DEFAULTS, offline_fallback: false });
  });

  it('sends nothing in an offline build', async () => {
    const fetch = vi.fn(async () => json({ kill_switch: true }));
    vi.stubGlobal('fetch', fetch);
    const fetchAppControl = createAppControlFetcher({ offline: () => true });
    expect(await fetchAppControl()).toEqual(APP_CONTROL_DEFAULTS);
    expect(fetch).not.toHaveBeenCalled();
  });
});
