// The rules of the account preferences: defaults, normalisation and the
// request body of a change. Pure; the store does the I/O.

import { FALLBACK_LANGUAGE, isSupportedLanguage } from '../i18n';
import { isRecord } from '../shared';
import type { AccountPreferences, PreferencesChange } from './types';

export const DEFAULT_PREFERENCES: Readonly<AccountPreferences> = Object.freeze({
  telemetry_opt_in: true,
  language: FALLBACK_LANGUAGE,
  display_name_override: null,
  updated_at: null,
});

/** Field by field: anything of the wrong kind takes the field's default. */
export function normalisePreferences(value: unknown): AccountPreferences {
  const source = isRecord(value) ? value : {};
  return {
    telemetry_opt_in: typeof source.telemetry_opt_in === 'boolean' ? source.telemetry_opt_in : true,
    language: isSupportedLanguage(source.language) ? source.language : FALLBACK_LANGUAGE,
    display_name_override: typeof source.display_name_override === 'string' ? source.display_name_override : null,
    updated_at: typeof source.updated_at === 'string' ? source.updated_at : null,
  };
}

/**
 * The fields a change sends: the opt-in when it is a boolean, the language
 * when it is text, the display name whenever the change names it (null clears).
 */
export function preferencesBody(change: PreferencesChange): PreferencesChange {
  const body: PreferencesChange = {};
  if (typeof change.telemetry_opt_in === 'boolean') body.telemetry_opt_in = change.telemetry_opt_in;
  if (typeof change.language === 'string') body.language = change.language;
  if (change.display_name_override !== undefined) body.display_name_override = change.display_name_override;
  return body;
}

/** `base` with the change's sendable fields applied, normalised again. */
export function mergePreferences(base: AccountPreferences, change: PreferencesChange): AccountPreferences {
  return normalisePreferences({ ...base, ...preferencesBody(change) });
}
