/**
 * Projects: the project list and its reload, the sidebar's project section,
 * the home screen, deletion, and the creation and takeover dialogs.
 */
export { parseUpdatedAt, relativeAgeLabel } from './ages';
export {
  attachFiles,
  attachmentClient,
  prdImportMode,
  type AttachmentClient,
  type AttachmentHandlers,
  type PendingAttachment,
} from './attachments';
export { creationClient, type CreationClient } from './creationClient';
export { DeleteProjectDialog, type DeleteProjectDialogProps } from './DeleteProjectDialog';
export { HomeScreen, type HomeScreenProps } from './HomeScreen';
export {
  INITIAL_PROJECT_LIST,
  listErrorText,
  NETWORK_FAILURE_TEXT,
  PROJECT_RETRY_MS,
  useProjectList,
  type ProjectList,
  type ProjectListState,
  type Reachability,
} from './projectList';
export { NewProjectDialog, type NewProjectDialogProps } from './NewProjectDialog';
export { Sidebar, type SidebarProps } from './Sidebar';
export { StartChooser, type StartChooserProps } from './StartChooser';
export { TakeoverDialog, type TakeoverDialogProps } from './TakeoverDialog';
export { slugFromName } from './slug';
export { creationTargetPath, repositoryName } from './targetPath';
