// The user's last known telemetry choice as this machine remembers it, read
// through the modules that own the two records: the cached account
// preferences decide when there are any; otherwise the consent screen's
// record, once consent was given; otherwise there is no choice yet.

import { readStoredPreferences } from '../account';
import type { TelemetryChoice } from '../telemetry';
import { readFirstRun } from './firstRun';

export function rememberedTelemetryChoice(): TelemetryChoice {
  const preferences = readStoredPreferences();
  if (preferences) return preferences.telemetry_opt_in;
  const firstRun = readFirstRun();
  return firstRun.consentGiven ? firstRun.telemetryOptIn : null;
}
