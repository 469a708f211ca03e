/**
 * The top of the interface: the root that runs the boot sequence and holds
 * the application state, the first-run screens, the workspace frame with its
 * title bar and the application-control banner.
 */
export { AppRoot, type AppRootProps } from './AppRoot';
export { APP_CONTROL_DEFAULTS, fetchAppControl, normaliseAppControl, type AppControl } from './appControl';
export { compareVersions } from './compareVersions';
export { FIRST_RUN_KEY, readFirstRun, updateFirstRun, type FirstRunRecord } from './firstRun';
export { FRAME_FLAG_KEYS, readCollapsed, writeCollapsed, type FramePane } from './frameFlags';
export { ProductIcon } from './ProductIcon';
export { rememberedTelemetryChoice } from './telemetryChoice';
export type { DialogName, MainView, WorkspaceState } from './workspace';
export type { WorkspaceActions } from './workspaceActions';
