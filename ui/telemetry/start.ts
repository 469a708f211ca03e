// Telemetry's part of the page start. Nothing here waits for the network, so
// the caller draws the first screen right after it.

import { captureEvent } from './analytics';
import { readBuildSettings } from './buildSettings';
import { initSentry, type ErrorReportingStatus } from './errorReporting';
import { setTelemetryEnabledForTests, type TelemetryChoice } from './telemetrySwitch';

/**
 * Once per page: takes the choice this machine remembers (null when there is
 * none yet), starts error reporting and records `app_started`. Resolves with
 * the error-reporting status; callers need not wait for it.
 */
export function startTelemetry(choice: TelemetryChoice): Promise<ErrorReportingStatus> {
  if (choice !== null) setTelemetryEnabledForTests(choice);
  const status = initSentry();
  const { appVersion, env } = readBuildSettings();
  captureEvent('app_started', { surface: 'frontend', app_version: appVersion, env });
  return status;
}
