// The workspace rail beside the conversation and the file viewer in the main
// pane (a lazy component).

export type { FileViewerProps } from './FileViewer';
export { FileViewer } from './lazyViews';
export {
  useWorkspace,
  WorkspaceContext,
  type RailTab,
  type WorkspaceCommands,
  type WorkspaceContextValue,
  type WorkspaceView,
} from './WorkspaceContext';
export { WorkspaceRail, type WorkspaceRailProps } from './WorkspaceRail';
