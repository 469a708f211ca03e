/**
 * The top of the interface: the root that runs the boot sequence and holds
 * the application state, the first-run screens, the workspace frame with its
 * title bar, the application-control banner, and the one door to the host.
 */
export { AppRoot, type AppRootProps } from './AppRoot';
export { APP_CONTROL_DEFAULTS, fetchAppControl, normaliseAppControl, type AppControl } from './appControl';
export { hasRuntime, invoke, listen, NoRuntimeError, type HostRuntime, type Unlisten } from './bridge';
export { compareVersions } from './compareVersions';
export { FIRST_RUN_KEY, readFirstRun, updateFirstRun, type FirstRunRecord } from './firstRun';
export { FRAME_FLAG_KEYS, readCollapsed, writeCollapsed, type FramePane } from './frameFlags';
export { HOST_COMMANDS, HOST_EVENTS, hostWindow, relaunchApp, subscribe } from './hostWindow';
export { LogoMark } from './LogoMark';
export { ProductIcon } from './ProductIcon';
export { ModalDialog, type ModalDialogProps } from './ModalDialog';
export type { DialogName, MainView, RailTab, WorkspaceState } from './workspace';
export type { WorkspaceActions } from './workspaceActions';
