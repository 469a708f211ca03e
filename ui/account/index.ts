/**
 * Sign-in and session: the sign-in client, the sign-in screen, the Account
 * section of the settings, the local account summary, and the account
 * preferences that follow the user across machines.
 */
export { AccountSection, type AccountSectionProps } from './AccountSection';
export { ProviderMark, Spinner } from './marks';
export {
  ACCOUNT_STORAGE_KEY,
  accountEntryLabel,
  readAccountSummary,
  SIGNED_OUT_SUMMARY,
  summaryFromStatus,
  writeAccountSummary,
  type AccountSummary,
} from './accountSummary';
export {
  authClient,
  createAuthClient,
  SIGN_IN_POLL_INTERVAL_MS,
  SIGN_IN_TIME_LIMIT_MS,
  type AuthClient,
  type AuthClientDeps,
  type SignInOptions,
} from './authClient';
export { OPEN_URL_COMMAND, openExternal } from './openExternal';
export { DEFAULT_PREFERENCES, normalisePreferences } from './preferences';
export { PreferencesForm, type PreferencesFormProps } from './PreferencesForm';
export {
  createPreferencesStore,
  PREFERENCES_STORAGE_KEY,
  preferencesStore,
  readStoredPreferences,
  type LoadedPreferences,
  type PreferencesSource,
  type PreferencesStore,
  type PreferencesStoreOptions,
} from './preferencesStore';
export {
  completeSignIn,
  readSettingsProvider,
  runSignedInStartup,
  type CompletedSignIn,
  type SignedInStartupOptions,
  type SignedInStartupResult,
} from './signedInStartup';
export { SignInScreen, type SignInScreenProps } from './SignInScreen';
export type * from './types';
export { AUTH_PROVIDERS } from './types';
