import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api';
import type { KeyValueStore } from '../shared';
import { DEFAULT_PREFERENCES, normalisePreferences, preferencesBody } from './preferences';
import { createPreferencesStore, PREFERENCES_STORAGE_KEY } from './preferencesStore';
import { useRoutedBackend } from '../testing/routedBackend';
import type { AccountPreferences } from './types';

const backend = useRoutedBackend();
const PATH = '/api/account/preferences';

const SPANISH: AccountPreferences = {
  telemetry_opt_in: false,
  language: 'es',
  display_name_override: 'Ana',
  updated_at: '2026-03-01T10:00:00Z',
};

let data: Record<string, string>;
const memory: KeyValueStore = {
  getItem: (key) => data[key] ?? null,
  setItem: (key, value) => void (data[key] = value),
};
const cachedText = () => data[PREFERENCES_STORAGE_KEY];
const freshStore = () => createPreferencesStore({ store: () => memory });

beforeEach(() => {
  data = {};
  vi.stubEnv('KESTROVA_OFFLINE', '');
});

afterEach(() => {
  vi.unstubAllEnvs();
});

describe('normalisePreferences', () => {
  it.each([
    ['a complete object', SPANISH, SPANISH],
    ['nothing', undefined, DEFAULT_PREFERENCES],
    ['an array', [true], DEFAULT_PREFERENCES],
    [
      'fields of the wrong kind',
      { telemetry_opt_in: 'false', language: 'fr', display_name_override: 5, updated_at: 0 },
      DEFAULT_PREFERENCES,
    ],
    ['a language with a region', { language: 'es-MX' }, DEFAULT_PREFERENCES],
    ['an opt-out only', { telemetry_opt_in: false }, { ...DEFAULT_PREFERENCES, telemetry_opt_in: false }],
  ])('normalises %s', (_case, value, expected) => {
    expect(normalisePreferences(value)).toEqual(expected);
  });

  it.each([
    ['a boolean opt-in and a language', { telemetry_opt_in: false, language: 'es' }, { telemetry_opt_in: false, language: 'es' }],
    ['a cleared display name', { display_name_override: null }, { display_name_override: null }],
    ['fields it does not name', {}, {}],
    // Callers outside the type system may pass anything.
    ['values of the wrong kind', { telemetry_opt_in: 'yes', language: 3 } as never, {}],
  ])('sends %s', (_case, change, body) => {
    expect(preferencesBody(change)).toEqual(body);
  });
});

describe('load', () => {
  it('fetches, normalises and caches; later failures fall back to that cache', async () => {
    backend.on('GET', PATH, { body: { ...SPANISH, language: 'fr' } });
    const store = freshStore();
    const spanishButEnglish = { ...SPANISH, language: 'en' };
    await expect(store.loadWithSource()).resolves.toEqual({ preferences: spanishButEnglish, source: 'backend' });
    expect(JSON.parse(cachedText()!)).toEqual(spanishButEnglish);

    for (const reply of [{ status: 500, body: 'db locked' }, 'drop' as const]) {
      backend.on('GET', PATH, reply);
      await expect(freshStore().loadWithSource()).resolves.toEqual({ preferences: spanishButEnglish, source: 'cache' });
    }
  });

  it('gives the defaults when it gets no answer and nothing is cached', async () => {
    backend.on('GET', PATH, 'drop');
    await expect(freshStore().loadWithSource()).resolves.toEqual({ preferences: DEFAULT_PREFERENCES, source: 'defaults' });
    expect(cachedText()).toBeUndefined();
  });

  it('sends nothing in an offline build', async () => {
    vi.stubEnv('KESTROVA_OFFLINE', ' Yes ');
    data[PREFERENCES_STORAGE_KEY] = JSON.stringify(SPANISH);
    await expect(freshStore().load()).resolves.toEqual(SPANISH);
    expect(backend.seen).toEqual([]);
  });

  it('reads the defaults from a store that throws', async () => {
    const store = createPreferencesStore({
      store: () => ({
        getItem: () => {
          throw new Error('denied');
        },
        setItem: () => {
          throw new Error('denied');
        },
      }),
    });
    expect(store.readCached()).toEqual(DEFAULT_PREFERENCES);
    backend.on('GET', PATH, { body: SPANISH });
    await expect(store.load()).resolves.toEqual(SPANISH);
    // The write was lost, the memory kept it.
    expect(store.readCached()).toEqual(SPANISH);
  });
});

describe('save', () => {
  it('puts only the change and caches the normalised reply', async () => {
    backend.on('PUT', PATH, { body: { ...SPANISH, display_name_override: null, updated_at: 42 } });
    const saved = await freshStore().save({ display_name_override: null });
    const expected = { ...SPANISH, display_name_override: null, updated_at: null };
    expect(saved).toEqual(expected);
    expect(backend.requests('PUT', PATH).map((r) => r.body)).toEqual([{ display_name_override: null }]);
    expect(JSON.parse(cachedText()!)).toEqual(expected);
  });

  it('raises the refusal with its status and reason, leaving the cache alone', async () => {
    data[PREFERENCES_STORAGE_KEY] = JSON.stringify(SPANISH);
    backend.on('PUT', PATH, { status: 422, body: '{"detail":"language must be en or es"}' });
    const failure = await freshStore().save({ language: 'fr' }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ status: 422, detail: 'language must be en or es' });
    expect(JSON.parse(cachedText()!)).toEqual(SPANISH);
  });

  it('without an answer returns the cache, unchanged, and raises nothing', async () => {
    data[PREFERENCES_STORAGE_KEY] = JSON.stringify(SPANISH);
    backend.on('PUT', PATH, 'drop');
    await expect(freshStore().save({ language: 'en' })).resolves.toEqual(SPANISH);
  });

  it('offline, merges the change into the cache (or the defaults) without a request', async () => {
    vi.stubEnv('KESTROVA_OFFLINE', '1');
    const store = freshStore();
    await expect(store.save({ language: 'es', telemetry_opt_in: false })).resolves.toEqual({
      ...DEFAULT_PREFERENCES,
      language: 'es',
      telemetry_opt_in: false,
    });
    await expect(store.save({ display_name_override: 'Ana' })).resolves.toMatchObject({ language: 'es', display_name_override: 'Ana' });
    expect(JSON.parse(cachedText()!)).toMatchObject({ language: 'es', telemetry_opt_in: false, display_name_override: 'Ana' });
    expect(backend.seen).toEqual([]);
  });
});
