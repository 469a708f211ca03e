// The workspace rail beside the conversation and the file viewer in the main
// pane (a lazy component).

export type { FileViewerProps } from './FileViewer';
export { FileViewer } from './lazyViews';
export { WorkspaceRail, type RailTab, type WorkspaceRailProps } from './WorkspaceRail';
