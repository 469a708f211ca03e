// The workspace rail beside the conversation and the file viewer in the main pane.

export { WorkspaceRail, type WorkspaceRailProps } from './WorkspaceRail';
