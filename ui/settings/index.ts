/**
 * The settings window and its sections (models, context, language,
 * security, the placeholders), and the credential row that the Models and
 * Connections sections share.
 */
export { CredentialList, type CredentialListProps } from './CredentialList';
export { CredentialRow, type CredentialRowProps, type SecretWriter } from './CredentialRow';
export { isModelCredential, usedByText } from './credentialRules';
export { SettingsWindow, type SettingsWindowProps } from './SettingsWindow';
export type { WindowContext } from './sections/sectionProps';
