// The project integration dialog: a project's tracker, source control and model provider.
export { ProjectIntegrationsDialog, type ProjectIntegrationsDialogProps } from './ProjectIntegrationsDialog';
