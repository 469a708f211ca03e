/**
 * What several subsystems need and none of them owns: the one door to the
 * desktop host, the persistent key-value store, the conversation's block
 * records, local ids, and the common controls (icon button, modal dialog, logo).
 */
export { hasRuntime, invoke, listen, NoRuntimeError, type HostRuntime, type Unlisten } from './bridge';
export { HOST_COMMANDS, HOST_EVENTS, hostWindow, relaunchApp, subscribe } from './hostWindow';
export type { ApprovalVerdict, DecisionResume, McpCall, PendingApprovalState, ShellBlock, ShellPhase } from './chatRecords';
export { randomId, type IdSource } from './ids';
export { messageOf } from './messageOf';
export { isRecord } from './records';
export {
  browserStore,
  readItem,
  readJson,
  readStoredText,
  removeItem,
  writeItem,
  writeJson,
  type KeyValueStore,
  type StoredText,
} from './storage';
export { announceDecision, onDecision, onWindowReturn, useReloadWhenStale, type DecisionNotice } from './freshness';
export { IconButton, type IconButtonProps } from './IconButton';
export { LogoMark } from './LogoMark';
export { ModalDialog, type ModalDialogProps } from './ModalDialog';
