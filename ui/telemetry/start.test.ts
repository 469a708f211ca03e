import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('./clients', () => import('../testing/telemetryClients'));

const KEY = 'phc_' + 'Z9y8'.repeat(11);
const DSN = 'https://0123456789abcdef0123456789abcdef@errors.example.invalid/42';

/** A new page of a build with both services configured, after `stored` was left in storage. */
async function startPage(stored: Record<string, unknown>, env: Record<string, string> = {}) {
  vi.resetModules();
  localStorage.clear();
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, JSON.stringify(value));
  const settings = {
    KESTROVA_OFFLINE: '',
    KESTROVA_TELEMETRY: '',
    KESTROVA_POSTHOG_KEY: KEY,
    KESTROVA_POSTHOG_HOST: '',
    KESTROVA_SENTRY_DSN: DSN,
    KESTROVA_APP_VERSION: 'v0.2.28',
    KESTROVA_ENV: 'alpha',
    ...env,
  };
  for (const [name, value] of Object.entries(settings)) vi.stubEnv(name, value);
  const { resetClients } = (await import('./clients')) as unknown as typeof import('../testing/telemetryClients');
  const clients = resetClients();
  const { startTelemetry } = await import('./start');
  const { rememberedTelemetryChoice } = await import('../shell');
  const status = await startTelemetry(rememberedTelemetryChoice());
  await new Promise((resolve) => setTimeout(resolve, 0));
  return { status, clients };
}

afterEach(() => {
  vi.unstubAllEnvs();
  localStorage.clear();
});

const optedOutAtConsent = { 'kestrova.firstRun': { tourSeen: true, consentGiven: true, telemetryOptIn: false } };

describe('startTelemetry', () => {
  it.each<[string, Record<string, unknown>, Record<string, string>]>([
    ['the user opted out on the consent screen', optedOutAtConsent, {}],
    ['the cached preferences say off', { 'kestrova.preferences': { telemetry_opt_in: false, language: 'es' } }, {}],
    ['telemetry off at build time, though the user opted in', { 'kestrova.preferences': { telemetry_opt_in: true } }, { KESTROVA_TELEMETRY: 'false' }],
  ])('sends nothing and loads neither library when %s', async (_, stored, env) => {
    const { status, clients } = await startPage(stored, env);
    expect(status).toEqual({ enabled: false, reason: 'opted_out' });
    expect(clients.loads).toEqual({ analytics: 0, errorReporting: 0 });
  });

  it.each<[string, Record<string, unknown>]>([
    ['a fresh installation', {}],
    ['telemetry turned on in the preferences after an opt-out at consent', { ...optedOutAtConsent, 'kestrova.preferences': { telemetry_opt_in: true } }],
  ])('starts error reporting and records app_started on %s', async (_, stored) => {
    const { status, clients } = await startPage(stored);
    expect(status).toEqual({ enabled: true, reason: 'ok' });
    expect(clients.errorReportingInits).toHaveLength(1);
    expect(clients.events).toEqual([
      { name: 'app_started', properties: { surface: 'frontend', app_version: 'v0.2.28', env: 'alpha' } },
    ]);
  });
});
