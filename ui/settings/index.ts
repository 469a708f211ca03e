/**
 * The settings window and its sections (models, context, language,
 * security, connections, the placeholders), the credential row that the
 * Models and Connections sections share, and the project integration dialog.
 */
export { CredentialList, type CredentialListProps } from './CredentialList';
export { CredentialRow, type CredentialRowProps, type SecretWriter } from './CredentialRow';
export { isModelCredential, usedByText } from './credentialRules';
export { SettingsWindow, type SettingsWindowProps } from './SettingsWindow';
export type { WindowContext } from './sections/sectionProps';
export { ProjectIntegrationsDialog, type ProjectIntegrationsDialogProps } from './projectIntegrations';
