import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyLanguage, currentUiLanguage, LANGUAGE_STORAGE_KEY } from '../i18n';
import { isTelemetryEnabled, setTelemetryEnabledForTests } from '../telemetry';
import { clients, resetClients } from '../testing/telemetryClients';
import { readAccountSummary } from './accountSummary';
import type { KeyValueStore } from '../shared';
import { createPreferencesStore, PREFERENCES_STORAGE_KEY } from './preferencesStore';
import { completeSignIn, runSignedInStartup } from './signedInStartup';
import { useRoutedBackend } from '../testing/routedBackend';

vi.mock('../telemetry/clients', () => import('../testing/telemetryClients'));

const backend = useRoutedBackend();
let data: Record<string, string>;
const memory: KeyValueStore = { getItem: (key) => data[key] ?? null, setItem: (key, value) => void (data[key] = value) };
const store = () => createPreferencesStore({ store: () => memory });

beforeEach(() => {
  data = {};
  localStorage.clear();
  vi.stubEnv('KESTROVA_OFFLINE', '');
  vi.stubEnv('KESTROVA_TELEMETRY', '');
  vi.stubEnv('KESTROVA_POSTHOG_KEY', 'phc_test_key');
  setTelemetryEnabledForTests(true);
  resetClients();
  applyLanguage('en');
});

afterEach(() => {
  vi.unstubAllEnvs();
  setTelemetryEnabledForTests(true);
  applyLanguage('en');
});

describe('runSignedInStartup', () => {
  it('reads the provider and applies the loaded preferences to telemetry and language', async () => {
    backend.on('GET', '/api/agent/settings', { body: { provider: 'openai', model: 'gpt-5.5' } });
    backend.on('GET', '/api/account/preferences', { body: { telemetry_opt_in: false, language: 'es' } });
    const providers: Array<string | null> = [];

    const result = await runSignedInStartup({ preferences: store(), onProvider: (p) => providers.push(p) });

    expect(result).toMatchObject({ provider: 'openai', preferences: { telemetry_opt_in: false, language: 'es' } });
    expect(providers).toEqual(['openai']);
    expect(isTelemetryEnabled()).toBe(false);
    expect(currentUiLanguage()).toBe('es');
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe('es');
  });

  it.each([
    ['an empty provider', { body: { provider: '' } }, 'anthropic'],
    ['a failed settings read', { status: 500, body: 'down' }, null],
  ])('with %s gives provider %s', async (_case, reply, provider) => {
    backend.on('GET', '/api/agent/settings', reply);
    backend.on('GET', '/api/account/preferences', { body: {} });
    await expect(runSignedInStartup({ preferences: store() })).resolves.toMatchObject({ provider });
  });

  it('applies cached preferences when the backend does not answer, but never bare defaults', async () => {
    backend.on('GET', '/api/agent/settings', 'drop');
    backend.on('GET', '/api/account/preferences', 'drop');
    setTelemetryEnabledForTests(false);
    applyLanguage('es');

    await runSignedInStartup({ preferences: store() });
    // Nothing known: the choices made on this machine stand.
    expect([isTelemetryEnabled(), currentUiLanguage()]).toEqual([false, 'es']);

    data[PREFERENCES_STORAGE_KEY] = JSON.stringify({ telemetry_opt_in: true, language: 'en' });
    await runSignedInStartup({ preferences: store() });
    expect([isTelemetryEnabled(), currentUiLanguage()]).toEqual([true, 'en']);
  });
});

describe('completeSignIn', () => {
  it('stores the summary, records signed_in with the user id and reads the provider', async () => {
    backend.on('GET', '/api/agent/settings', { body: { provider: 'azure-openai' } });
    const status = {
      signed_in: true,
      user: { user_id: 'u-17', email: 'ana@example.com', display_name: 'Ana', roles: ['admin'] },
    };

    const done = completeSignIn(status);

    expect(done.summary).toEqual({ signedIn: true, email: 'ana@example.com' });
    expect(readAccountSummary()).toEqual({ signedIn: true, email: 'ana@example.com' });
    await expect(done.provider).resolves.toBe('azure-openai');
    expect(backend.requests('GET', '/api/account/preferences')).toEqual([]);
    await backend.whenIdle();
    expect(clients.events).toEqual([{ name: 'signed_in', properties: { user_id: 'u-17' } }]);
  });
});
