// The one process-wide telemetry switch. The build's flags win over every
// choice of the user; the user's choice wins over the default (on).

import { isFlagOff, isFlagOn, readBuildSettings, type BuildSettings } from './buildSettings';

/** The user's last known choice; null until something sets it. */
export type TelemetryChoice = boolean | null;

let choice: TelemetryChoice = null;

/** Whether telemetry is on for these build flags and this choice. */
export function telemetryAllowed(
  settings: Pick<BuildSettings, 'offline' | 'telemetry'>,
  userChoice: TelemetryChoice,
): boolean {
  if (isFlagOn(settings.offline)) return false;
  if (isFlagOff(settings.telemetry)) return false;
  return userChoice ?? true;
}

export function isTelemetryEnabled(): boolean {
  return telemetryAllowed(readBuildSettings(), choice);
}

/**
 * Sets the switch from the user's choice. Called by everything that learns
 * it: the consent screen, the account preferences, and the start from the
 * locally stored choice.
 */
export function setTelemetryEnabledForTests(enabled: boolean): void {
  choice = enabled;
}
