// Test stand-ins for the two telemetry libraries, installed in place of the
// telemetry's ./clients with
// `vi.mock('./clients', () => import('../testing/telemetryClients'))`. They
// record what the code under test asks of them; `clients` controls them.
// Reach them through the mocked ./clients, which stays the same module when
// the modules under test are loaded afresh.

import type { AnalyticsClient, BrowserOptions, ErrorReportingLibrary } from '../telemetry';

interface Clients {
  /** How often each library was loaded. */
  loads: { analytics: number; errorReporting: number };
  analyticsInits: Array<{ key: string; options: unknown }>;
  events: Array<{ name: string; properties: unknown }>;
  errorReportingInits: BrowserOptions[];
  reports: unknown[];
  /** Replaces the analytics load, e.g. with one that waits or fails. */
  analyticsLoad: (client: AnalyticsClient) => Promise<AnalyticsClient>;
  /** Replaces the error-reporting load. */
  errorReportingLoad: (library: ErrorReportingLibrary) => Promise<ErrorReportingLibrary>;
}

function initialState(): Clients {
  return {
    loads: { analytics: 0, errorReporting: 0 },
    analyticsInits: [],
    events: [],
    errorReportingInits: [],
    reports: [],
    analyticsLoad: async (client) => client,
    errorReportingLoad: async (library) => library,
  };
}

export const clients: Clients = initialState();

/** Forgets everything recorded and restores the plain loads. */
export function resetClients(): Clients {
  return Object.assign(clients, initialState());
}

const analytics = {
  init(key: string, options: unknown) {
    clients.analyticsInits.push({ key, options });
  },
  capture(name: string, properties: unknown) {
    clients.events.push({ name, properties });
  },
} as unknown as AnalyticsClient; // only the two methods the code calls

const errorReporting: ErrorReportingLibrary = {
  init(options) {
    clients.errorReportingInits.push(options);
  },
  captureException(error) {
    clients.reports.push(error);
  },
};

export function loadAnalyticsClient(): Promise<AnalyticsClient> {
  clients.loads.analytics += 1;
  return clients.analyticsLoad(analytics);
}

export function loadErrorReportingLibrary(): Promise<ErrorReportingLibrary> {
  clients.loads.errorReporting += 1;
  return clients.errorReportingLoad(errorReporting);
}
