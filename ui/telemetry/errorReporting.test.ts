import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BrowserOptions, ErrorReportingLibrary, MakeTransport } from './clients';
import type { ErrorReportingStatus } from './errorReporting';

vi.mock('./clients', () => import('../testing/telemetryClients'));

const DSN = 'https://0123456789abcdef0123456789abcdef@errors.example.invalid/42';

/** Fresh module state, as in a new page, with these build settings. */
async function freshPage(env: Record<string, string> = {}) {
  vi.resetModules();
  const settings = {
    KESTROVA_OFFLINE: '',
    KESTROVA_TELEMETRY: '',
    KESTROVA_SENTRY_DSN: DSN,
    KESTROVA_APP_VERSION: 'v0.2.28',
    KESTROVA_ENV: 'alpha',
    ...env,
  };
  for (const [name, value] of Object.entries(settings)) vi.stubEnv(name, value);
  const reporting = await import('./errorReporting');
  const { setTelemetryEnabledForTests } = await import('./telemetrySwitch');
  const { resetClients } = (await import('./clients')) as unknown as typeof import('../testing/telemetryClients');
  return { ...reporting, setTelemetryEnabledForTests, clients: resetClients() };
}

afterEach(() => vi.unstubAllEnvs());

describe('initSentry', () => {
  type Setup = (page: Awaited<ReturnType<typeof freshPage>>) => void;
  const replace = (change: Partial<ErrorReportingLibrary>): Setup => ({ clients }) => {
    clients.errorReportingLoad = async (library) => ({ ...library, ...change });
  };

  it.each<[string, Record<string, string>, Setup, ErrorReportingStatus, number]>([
    ['the user opted out', {}, ({ setTelemetryEnabledForTests }) => setTelemetryEnabledForTests(false), { enabled: false, reason: 'opted_out' }, 0],
    ['telemetry off at build time', { KESTROVA_TELEMETRY: 'no' }, () => {}, { enabled: false, reason: 'opted_out' }, 0],
    ['no DSN built in', { KESTROVA_SENTRY_DSN: ' ' }, () => {}, { enabled: false, reason: 'no_dsn' }, 0],
    [
      'the library cannot be loaded',
      {},
      ({ clients }) => (clients.errorReportingLoad = () => Promise.reject(new Error('Failed to fetch dynamically imported module'))),
      { enabled: false, reason: 'sdk_missing', detail: 'Failed to fetch dynamically imported module' },
      1,
    ],
    ['the library has no init', {}, replace({ init: undefined }), { enabled: false, reason: 'sdk_error', detail: 'init not exported' }, 1],
    [
      'init fails',
      {},
      replace({ init: () => { throw new Error('Invalid Sentry Dsn'); } }),
      { enabled: false, reason: 'sdk_error', detail: 'Invalid Sentry Dsn' },
      1,
    ],
    ['everything in place', {}, () => {}, { enabled: true, reason: 'ok' }, 1],
  ])('%s', async (_, env, setup, expected, loads) => {
    const page = await freshPage(env);
    expect(page.errorReportingStatus()).toEqual({ enabled: false, reason: 'not_initialized' });
    setup(page);
    expect(await page.initSentry()).toEqual(expected);
    expect(page.errorReportingStatus()).toEqual(expected);
    expect(page.clients.loads.errorReporting).toBe(loads);
  });

  it('initialises once with the build\'s release and environment, and no tracing or personal data', async () => {
    const { initSentry, clients } = await freshPage();
    const [first, second] = await Promise.all([initSentry(), initSentry()]);
    expect(await initSentry()).toEqual({ enabled: true, reason: 'ok' });
    expect([first, second]).toEqual([{ enabled: true, reason: 'ok' }, { enabled: true, reason: 'ok' }]);
    expect(clients.loads.errorReporting).toBe(1);
    expect(clients.errorReportingInits).toHaveLength(1);
    expect(clients.errorReportingInits[0]).toMatchObject({
      dsn: DSN,
      release: 'v0.2.28',
      environment: 'alpha',
      tracesSampleRate: 0,
      dataCollection: { userInfo: false, cookies: false, httpHeaders: false, httpBodies: [], urlQueryParams: false },
    });
    expect(clients.errorReportingInits[0]).not.toHaveProperty('integrations');
  });

  it('names no release when none is built in and falls back to "production"', async () => {
    const { initSentry, clients } = await freshPage({ KESTROVA_APP_VERSION: '', KESTROVA_ENV: '' });
    await initSentry();
    expect(clients.errorReportingInits[0]).toMatchObject({ release: undefined, environment: 'production' });
  });
});

describe('error reports', () => {
  it('go out only while reporting is on and the switch reads on, automatic ones included', async () => {
    const { initSentry, captureException, setTelemetryEnabledForTests, clients } = await freshPage();
    const sent: unknown[] = [];
    const makeFetchTransport: MakeTransport = () => ({
      send: async (envelope) => {
        sent.push(envelope);
        return {};
      },
      flush: async () => true,
    });
    clients.errorReportingLoad = async (library) => ({ ...library, makeFetchTransport });

    captureException(new Error('before start'));
    await initSentry();
    captureException(new Error('while on'));
    setTelemetryEnabledForTests(false);
    captureException(new Error('after opting out'));
    expect(clients.reports.map((error) => (error as Error).message)).toEqual(['while on']);

    // What the library itself sends passes the same switch.
    const options = clients.errorReportingInits[0] as BrowserOptions;
    const event = { event_id: '1', type: undefined };
    expect(options.beforeSend?.(event, {})).toBeNull();
    const transport = options.transport!({ url: 'https://errors.example.invalid', recordDroppedEvent: () => {} });
    await transport.send([{}, []]);
    expect(sent).toEqual([]);

    setTelemetryEnabledForTests(true);
    expect(options.beforeSend?.(event, {})).toBe(event);
    await transport.send([{}, []]);
    expect(sent).toHaveLength(1);
  });

  it('never raise, even when the library does', async () => {
    const { initSentry, captureException, clients } = await freshPage();
    clients.errorReportingLoad = async (library) => ({
      ...library,
      captureException: () => {
        throw new Error('transport gone');
      },
    });
    await initSentry();
    expect(() => captureException(new Error('x'))).not.toThrow();
  });
});
