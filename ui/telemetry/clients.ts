// The only places that load the analytics and error-reporting libraries. Both
// stay out of the page's first script and are fetched on first use, so that a
// build or a user with telemetry off never loads them at all.

import type { BrowserOptions } from '@sentry/browser';
import type { PostHog } from 'posthog-js';

/** The part of the analytics client this module uses. */
export type AnalyticsClient = Pick<PostHog, 'init' | 'capture'>;

/** The part of the error-reporting library this module uses. */
export interface ErrorReportingLibrary {
  init?: (options: BrowserOptions) => unknown;
  captureException: (error: unknown) => unknown;
  makeFetchTransport?: MakeTransport;
}

export type { BrowserOptions };
export type MakeTransport = NonNullable<BrowserOptions['transport']>;

export async function loadAnalyticsClient(): Promise<AnalyticsClient> {
  // The build that never injects outside scripts: the web view runs only our own code.
  const module = await import('posthog-js/no-external');
  return module.default;
}

export async function loadErrorReportingLibrary(): Promise<ErrorReportingLibrary> {
  return import('@sentry/browser');
}
