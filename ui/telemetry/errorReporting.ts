// Error reports. Initialised once at start when telemetry is on and a DSN is
// built in; every report, automatic or explicit, is dropped while the switch
// reads off, so turning telemetry off takes effect without a restart.

import { readBuildSettings, type BuildSettings } from './buildSettings';
import {
  loadErrorReportingLibrary,
  type BrowserOptions,
  type ErrorReportingLibrary,
  type MakeTransport,
} from './clients';
import { isTelemetryEnabled } from './telemetrySwitch';
import { messageOf } from '../shared';

export type ErrorReportingReason = 'not_initialized' | 'opted_out' | 'no_dsn' | 'sdk_missing' | 'sdk_error' | 'ok';

export interface ErrorReportingStatus {
  enabled: boolean;
  reason: ErrorReportingReason;
  /** The load or initialisation error's text, for "sdk_missing" and "sdk_error". */
  detail?: string;
}

let status: ErrorReportingStatus = { enabled: false, reason: 'not_initialized' };
let library: ErrorReportingLibrary | null = null;
let starting: Promise<ErrorReportingStatus> | null = null;

/** Lets nothing out, sessions and client reports included, while the switch reads off. */
function gated(makeTransport: MakeTransport): MakeTransport {
  return (options) => {
    const transport = makeTransport(options);
    return {
      ...transport,
      send: (envelope) => (isTelemetryEnabled() ? transport.send(envelope) : Promise.resolve({})),
    };
  };
}

export function errorReportingOptions(
  settings: Pick<BuildSettings, 'errorReportingDsn' | 'appVersion' | 'env'>,
  makeTransport?: MakeTransport,
): BrowserOptions {
  return {
    dsn: settings.errorReportingDsn.trim(),
    release: settings.appVersion || undefined,
    environment: settings.env || 'production',
    tracesSampleRate: 0,
    // A failed request keeps the browser's own message ("Failed to fetch"), which the
    // screens show as it is and match on; the library would append the address.
    enhanceFetchErrorMessages: false,
    // The library attaches no personal data of its own accord (IP address,
    // cookies, headers, request bodies, query strings).
    dataCollection: {
      userInfo: false,
      cookies: false,
      httpHeaders: false,
      httpBodies: [],
      urlQueryParams: false,
    },
    beforeSend: (event) => (isTelemetryEnabled() ? event : null),
    ...(makeTransport ? { transport: gated(makeTransport) } : {}),
  };
}

async function start(): Promise<ErrorReportingStatus> {
  const settings = readBuildSettings();
  if (!isTelemetryEnabled()) return { enabled: false, reason: 'opted_out' };
  if (!settings.errorReportingDsn.trim()) return { enabled: false, reason: 'no_dsn' };
  let loaded: ErrorReportingLibrary;
  try {
    loaded = await loadErrorReportingLibrary();
  } catch (error) {
    return { enabled: false, reason: 'sdk_missing', detail: messageOf(error) };
  }
  if (typeof loaded.init !== 'function') {
    return { enabled: false, reason: 'sdk_error', detail: 'init not exported' };
  }
  try {
    loaded.init(errorReportingOptions(settings, loaded.makeFetchTransport));
  } catch (error) {
    return { enabled: false, reason: 'sdk_error', detail: messageOf(error) };
  }
  library = loaded;
  return { enabled: true, reason: 'ok' };
}

/**
 * Starts error reporting and answers why it is on or off. Once it is on, later
 * calls answer the same; calls while it is starting share that start.
 */
export function initSentry(): Promise<ErrorReportingStatus> {
  if (status.enabled) return Promise.resolve({ ...status });
  starting ??= start()
    .catch((error: unknown): ErrorReportingStatus => ({ enabled: false, reason: 'sdk_error', detail: messageOf(error) }))
    .then((result) => {
      status = result;
      starting = null;
      return { ...result };
    });
  return starting;
}

/** Why error reporting is on or off right now. */
export function errorReportingStatus(): ErrorReportingStatus {
  return { ...status };
}

/** Sends one error report when reporting is on and the switch reads on. Never throws. */
export function captureException(error: unknown): void {
  try {
    if (!status.enabled || !library || !isTelemetryEnabled()) return;
    library.captureException(error);
  } catch {
    // Reporting an error must not raise another one.
  }
}
