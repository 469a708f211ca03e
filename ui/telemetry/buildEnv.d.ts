// Build-time settings of the interface. Vite replaces each reference with the
// value from the build's environment; an unset one reads as undefined.
interface ImportMetaEnv {
  readonly KESTROVA_APP_VERSION?: string;
  readonly KESTROVA_ENV?: string;
  readonly KESTROVA_POSTHOG_HOST?: string;
  readonly KESTROVA_POSTHOG_KEY?: string;
  readonly KESTROVA_SENTRY_DSN?: string;
  readonly KESTROVA_OFFLINE?: string;
  readonly KESTROVA_TELEMETRY?: string;
  readonly KESTROVA_AUTO_UPDATE?: string;
  /** Address of the product's public web service (approval review pages). */
  readonly KESTROVA_WEB_URL?: string;
}
