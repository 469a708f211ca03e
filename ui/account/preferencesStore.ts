// The account preferences, backed by the backend when it answers and by the
// local cache when it does not (or when the build is offline). Loads never
// fail; a save fails only when the backend refuses it.

import { ApiError, preferencesApi } from '../api';
import { isOfflineBuild } from '../telemetry';
import { isRecord } from '../shared';
import { browserStore, readJson, writeJson, type KeyValueStore } from '../shared';
import { DEFAULT_PREFERENCES, mergePreferences, normalisePreferences, preferencesBody } from './preferences';
import type { AccountPreferences, PreferencesChange } from './types';

export const PREFERENCES_STORAGE_KEY = 'kestrova.preferences';

/** Where loaded preferences came from; "defaults" means nothing was known. */
export type PreferencesSource = 'backend' | 'cache' | 'defaults';

export interface LoadedPreferences {
  preferences: AccountPreferences;
  source: PreferencesSource;
}

export interface PreferencesStore {
  /** The cached preferences, else the defaults. */
  readCached(): AccountPreferences;
  /** The backend's preferences (cached on the way), else the cache, else the defaults. */
  load(signal?: AbortSignal): Promise<AccountPreferences>;
  /** `load`, telling where the answer came from. */
  loadWithSource(signal?: AbortSignal): Promise<LoadedPreferences>;
  /**
   * Saves a partial change and resolves with the preferences as they now
   * stand. Raises the `ApiError` when the backend refuses; resolves with
   * the cache (the change not applied) when it does not answer.
   */
  save(change: PreferencesChange, signal?: AbortSignal): Promise<AccountPreferences>;
}

/** The cached preferences as stored, normalised; null when there are none (or they are not an object). */
export function readStoredPreferences(store: KeyValueStore | null = browserStore()): AccountPreferences | null {
  const stored = readJson(PREFERENCES_STORAGE_KEY, store);
  return isRecord(stored) ? normalisePreferences(stored) : null;
}

export interface PreferencesStoreOptions {
  /** The key-value store; the browser's by default. */
  store?: () => KeyValueStore | null;
}

export function createPreferencesStore({ store = browserStore }: PreferencesStoreOptions = {}): PreferencesStore {
  // undefined: not read yet; null: nothing cached.
  let memory: AccountPreferences | null | undefined;

  function cached(): AccountPreferences | null {
    if (memory === undefined) memory = readStoredPreferences(store());
    return memory;
  }

  function remember(preferences: AccountPreferences): AccountPreferences {
    memory = preferences;
    writeJson(PREFERENCES_STORAGE_KEY, preferences, store());
    return { ...preferences };
  }

  function cachedOrDefaults(): LoadedPreferences {
    const preferences = cached();
    return preferences
      ? { preferences: { ...preferences }, source: 'cache' }
      : { preferences: { ...DEFAULT_PREFERENCES }, source: 'defaults' };
  }

  async function loadWithSource(signal?: AbortSignal): Promise<LoadedPreferences> {
    if (isOfflineBuild()) return cachedOrDefaults();
    let answer: unknown;
    try {
      answer = await preferencesApi.load(signal);
    } catch (error) {
      // Only an abort the caller asked for is raised; any other failure falls back.
      if (signal?.aborted) throw error;
      return cachedOrDefaults();
    }
    return { preferences: remember(normalisePreferences(answer)), source: 'backend' };
  }

  async function save(change: PreferencesChange, signal?: AbortSignal): Promise<AccountPreferences> {
    const body = preferencesBody(change);
    if (isOfflineBuild()) return remember(mergePreferences(cachedOrDefaults().preferences, body));
    let answer: unknown;
    try {
      answer = await preferencesApi.save(body, signal);
    } catch (error) {
      if (error instanceof ApiError || signal?.aborted) throw error;
      return cachedOrDefaults().preferences;
    }
    return remember(normalisePreferences(answer));
  }

  return {
    readCached: () => cachedOrDefaults().preferences,
    load: async (signal) => (await loadWithSource(signal)).preferences,
    loadWithSource,
    save,
  };
}

/** The one store of the interface: the consent screen, the settings and start-up share its cache. */
export const preferencesStore: PreferencesStore = createPreferencesStore();
