/**
 * Usage events and error reports, both behind one switch that the build, the
 * user's consent and the account preferences control; and the Support section
 * that sends diagnostics and feedback on the user's request.
 *
 * `captureEvent` and `captureException` never throw; callers never wait for them.
 */
export { captureEvent } from './analytics';
export {
  isFlagOff,
  isFlagOn,
  isOfflineBuild,
  readBuildSettings,
  type BuildSettings,
} from './buildSettings';
export {
  captureException,
  errorReportingStatus,
  initSentry,
  type ErrorReportingReason,
  type ErrorReportingStatus,
} from './errorReporting';
export type { AnalyticsClient, BrowserOptions, ErrorReportingLibrary } from './clients';
export type { ErrorSurface, EventName, TelemetryEvents } from './events';
export { ERROR_TEXT_LIMIT } from './properties';
export { startTelemetry } from './start';
export { SupportSection } from './SupportSection';
export { isTelemetryEnabled, setTelemetryEnabledForTests, type TelemetryChoice } from './telemetrySwitch';
