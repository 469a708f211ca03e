import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AnalyticsClient } from './clients';

vi.mock('./clients', () => import('../testing/telemetryClients'));

const KEY = 'phc_' + 'a1B2'.repeat(11);
const HOST = 'http://127.0.0.1:9/ingest';

/** Fresh module state, as in a new page, with these build settings. */
async function freshPage(env: Record<string, string> = {}) {
  vi.resetModules();
  const settings = { KESTROVA_OFFLINE: '', KESTROVA_TELEMETRY: '', KESTROVA_POSTHOG_KEY: KEY, KESTROVA_POSTHOG_HOST: HOST, ...env };
  for (const [name, value] of Object.entries(settings)) vi.stubEnv(name, value);
  const { captureEvent } = await import('./analytics');
  const { setTelemetryEnabledForTests } = await import('./telemetrySwitch');
  const { resetClients } = (await import('./clients')) as unknown as typeof import('../testing/telemetryClients');
  const clients = resetClients();
  return { captureEvent, setTelemetryEnabledForTests, clients };
}

/** Lets every pending load and send run. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => vi.unstubAllEnvs());

describe('captureEvent', () => {
  it('initialises the client once for several events that waited for its load, and sends them in order', async () => {
    const { captureEvent, clients } = await freshPage();
    let release: () => void = () => {};
    clients.analyticsLoad = (client) => new Promise<AnalyticsClient>((resolve) => (release = () => resolve(client)));

    const returned = captureEvent('app_started', { surface: 'frontend', app_version: 'v0.2.28', env: 'alpha' });
    captureEvent('error_surfaced', { surface: 'feedback.send', code: 'e'.repeat(500) });
    captureEvent('signed_out');
    expect(returned).toBeUndefined();
    await settle();
    expect(clients.analyticsInits).toEqual([]);

    release();
    await vi.waitFor(() => expect(clients.events).toHaveLength(3));
    captureEvent('project_opened', { slug: 'acme-portal' });
    await vi.waitFor(() => expect(clients.events).toHaveLength(4));

    expect(clients.analyticsInits).toEqual([
      {
        key: KEY,
        options: expect.objectContaining({
          api_host: HOST,
          autocapture: false,
          capture_pageview: false,
          person_profiles: 'identified_only',
        }),
      },
    ]);
    expect(clients.events).toEqual([
      { name: 'app_started', properties: { surface: 'frontend', app_version: 'v0.2.28', env: 'alpha' } },
      { name: 'error_surfaced', properties: { surface: 'feedback.send', code: 'e'.repeat(200) } },
      { name: 'signed_out', properties: {} },
      { name: 'project_opened', properties: { slug: 'acme-portal' } },
    ]);
  });

  it("leaves the ingestion host to the client's default when none is built in", async () => {
    const { captureEvent, clients } = await freshPage({ KESTROVA_POSTHOG_HOST: ' ' });
    captureEvent('signed_out');
    await vi.waitFor(() => expect(clients.analyticsInits).toHaveLength(1));
    expect(clients.analyticsInits[0]?.options).not.toHaveProperty('api_host');
  });

  it.each<[string, Record<string, string>, boolean | null]>([
    ['telemetry off at build time, though the user opted in', { KESTROVA_TELEMETRY: 'OFF' }, true],
    ['an offline build', { KESTROVA_OFFLINE: 'enabled' }, null],
    ['the user opted out', {}, false],
    ['no key built in', { KESTROVA_POSTHOG_KEY: '  ' }, null],
  ])('sends nothing and loads no client: %s', async (_, env, choice) => {
    const { captureEvent, setTelemetryEnabledForTests, clients } = await freshPage(env);
    if (choice !== null) setTelemetryEnabledForTests(choice);
    captureEvent('app_started', { surface: 'frontend', app_version: '', env: '' });
    await settle();
    expect(clients.loads.analytics).toBe(0);
    expect(clients.events).toEqual([]);
  });

  it('drops events of a user who opted out while the client was loading', async () => {
    const { captureEvent, setTelemetryEnabledForTests, clients } = await freshPage();
    captureEvent('signed_out');
    setTelemetryEnabledForTests(false);
    await settle();
    expect(clients.events).toEqual([]);
    setTelemetryEnabledForTests(true);
    captureEvent('project_opened', { slug: null });
    await vi.waitFor(() => expect(clients.events).toEqual([{ name: 'project_opened', properties: { slug: null } }]));
  });

  it('keeps every failure from the caller and tries a failed load again on the next event', async () => {
    const { captureEvent, clients } = await freshPage();
    clients.analyticsLoad = () => Promise.reject(new Error('chunk missing'));
    expect(() => captureEvent('signed_out')).not.toThrow();
    await settle();
    expect(clients.events).toEqual([]);

    clients.analyticsLoad = async (client) => {
      client.capture = () => {
        throw new Error('send failed');
      };
      return client;
    };
    expect(() => captureEvent('signed_out')).not.toThrow();
    await settle();
    expect(clients.loads.analytics).toBe(2);
    expect(clients.analyticsInits).toHaveLength(1);
  });
});
