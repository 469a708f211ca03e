// Usage events. Callers fire and forget: `captureEvent` returns at once and
// nothing it does can fail the caller.

import type { PostHogConfig } from 'posthog-js';
import { readBuildSettings, type BuildSettings } from './buildSettings';
import { loadAnalyticsClient, type AnalyticsClient } from './clients';
import type { EventName, EventProperties, EventPropertiesArg } from './events';
import { outgoingProperties } from './properties';
import { isTelemetryEnabled } from './telemetrySwitch';

let loading: Promise<AnalyticsClient> | null = null;
let initialised = false;

/** The client options; the user is never identified, so every event is anonymous. */
export function analyticsOptions(settings: Pick<BuildSettings, 'analyticsHost'>): Partial<PostHogConfig> {
  const host = settings.analyticsHost.trim();
  return {
    ...(host ? { api_host: host } : {}),
    autocapture: false,
    capture_pageview: false,
    person_profiles: 'identified_only',
    // Clicks and inputs reach the service by no other road either, and no
    // project-side setting can add events beyond our own vocabulary.
    rageclick: false,
    capture_dead_clicks: false,
    capture_heatmaps: false,
    capture_exceptions: false,
    capture_performance: false,
    disable_session_recording: true,
    disable_surveys: true,
    // No remote flags or configuration at start: only our own events leave the machine.
    advanced_disable_flags: true,
  };
}

/** One load for everybody who is waiting; a failed load is tried again by the next event. */
function client(): Promise<AnalyticsClient> {
  loading ??= loadAnalyticsClient().catch((error: unknown) => {
    loading = null;
    throw error;
  });
  return loading;
}

async function send(name: string, properties: EventProperties, key: string, settings: BuildSettings) {
  const analytics = await client();
  // The user may have turned telemetry off while the client was loading.
  if (!isTelemetryEnabled()) return;
  if (!initialised) {
    initialised = true;
    analytics.init(key, analyticsOptions(settings));
  }
  analytics.capture(name, properties);
}

/** Records one usage event when telemetry is on. Never throws; nothing to await. */
export function captureEvent<E extends EventName>(name: E, ...[properties]: EventPropertiesArg<E>): void {
  try {
    if (!isTelemetryEnabled()) return;
    const settings = readBuildSettings();
    const key = settings.analyticsKey.trim();
    if (!key) return;
    send(name, outgoingProperties(name, properties), key, settings).catch(() => {
      // A client that cannot load or send costs the event, never the caller.
    });
  } catch {
    // Same: telemetry never interrupts the user.
  }
}
