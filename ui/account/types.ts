// The account records: the sign-in answers as the API client reads them, and
// the preferences as the interface keeps them.

import type { AuthProvider } from '../api';
import type { SupportedLanguage } from '../i18n';

export type { AuthPollReply, AuthProvider, AuthStartReply, AuthStatus, AuthUser, PreferencesChange } from '../api';

/** In the order the sign-in buttons show them. */
export const AUTH_PROVIDERS: readonly AuthProvider[] = ['github', 'google'];

/** The account preferences, always in normalised form. */
export interface AccountPreferences {
  telemetry_opt_in: boolean;
  language: SupportedLanguage;
  display_name_override: string | null;
  updated_at: string | null;
}
