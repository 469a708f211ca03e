// The interface's build-time settings and the flag rules that read them.

export interface BuildSettings {
  /** KESTROVA_APP_VERSION: release name, e.g. "v0.2.28". */
  appVersion: string;
  /** KESTROVA_ENV: environment name, e.g. "alpha"; may be empty. */
  env: string;
  /** KESTROVA_POSTHOG_HOST: analytics ingestion endpoint; empty means the client's own default. */
  analyticsHost: string;
  /** KESTROVA_POSTHOG_KEY: analytics project key; empty means no event is ever sent. */
  analyticsKey: string;
  /** KESTROVA_SENTRY_DSN: error-reporting DSN; empty means error reporting stays off. */
  errorReportingDsn: string;
  /** KESTROVA_OFFLINE, KESTROVA_TELEMETRY, KESTROVA_AUTO_UPDATE: flag texts as the build gave them. */
  offline: string;
  telemetry: string;
  autoUpdate: string;
}

const ON_VALUES = new Set(['1', 'on', 'yes', 'true', 'enabled']);
const OFF_VALUES = new Set(['off', '0', 'no', 'false', 'disabled']);

function normaliseFlag(text: string | undefined): string {
  return (text ?? '').trim().toLowerCase();
}

/** True for "1", "on", "yes", "true", "enabled", ignoring case and surrounding blanks. */
export function isFlagOn(text: string | undefined): boolean {
  return ON_VALUES.has(normaliseFlag(text));
}

/** True for "off", "0", "no", "false", "disabled", ignoring case and surrounding blanks. */
export function isFlagOff(text: string | undefined): boolean {
  return OFF_VALUES.has(normaliseFlag(text));
}

/**
 * The settings as this build fixed them. Each variable is named in full so
 * that the bundler inlines just these values.
 */
export function readBuildSettings(): BuildSettings {
  return {
    appVersion: import.meta.env.KESTROVA_APP_VERSION ?? '',
    env: import.meta.env.KESTROVA_ENV ?? '',
    analyticsHost: import.meta.env.KESTROVA_POSTHOG_HOST ?? '',
    analyticsKey: import.meta.env.KESTROVA_POSTHOG_KEY ?? '',
    errorReportingDsn: import.meta.env.KESTROVA_SENTRY_DSN ?? '',
    offline: import.meta.env.KESTROVA_OFFLINE ?? '',
    telemetry: import.meta.env.KESTROVA_TELEMETRY ?? '',
    autoUpdate: import.meta.env.KESTROVA_AUTO_UPDATE ?? '',
  };
}

/** An offline build sends no telemetry, keeps preferences local and checks for no update. */
export function isOfflineBuild(): boolean {
  return isFlagOn(readBuildSettings().offline);
}
