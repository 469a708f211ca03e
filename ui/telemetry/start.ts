// Telemetry's part of the page start. Nothing here waits for the network, so
// the caller draws the first screen right after it.

import { captureEvent } from './analytics';
import { readBuildSettings } from './buildSettings';
import { initSentry, type ErrorReportingStatus } from './errorReporting';
import { storedTelemetryChoice } from './storedChoice';
import { setTelemetryEnabledForTests } from './telemetrySwitch';

/**
 * Once per page: takes the remembered choice, starts error reporting and
 * records `app_started`. Resolves with the error-reporting status; callers
 * need not wait for it.
 */
export function startTelemetry(): Promise<ErrorReportingStatus> {
  const choice = storedTelemetryChoice();
  if (choice !== null) setTelemetryEnabledForTests(choice);
  const status = initSentry();
  const { appVersion, env } = readBuildSettings();
  captureEvent('app_started', { surface: 'frontend', app_version: appVersion, env });
  return status;
}
