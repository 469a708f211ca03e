// What the application does once it knows a user is signed in: at start-up
// (settings provider, preferences, telemetry switch, language) and right
// after the sign-in screen succeeds (summary, usage event, settings provider).

import { orchestratorApi } from '../api';
import { applyLanguage } from '../i18n';
import { captureEvent, setTelemetryEnabledForTests } from '../telemetry';
import { writeAccountSummary, type AccountSummary } from './accountSummary';
import { preferencesStore as defaultPreferencesStore, type PreferencesStore } from './preferencesStore';
import type { AccountPreferences, AuthStatus } from './types';

const DEFAULT_PROVIDER = 'anthropic';

/** The agent settings' provider ("anthropic" when unset); null when the read failed. */
export async function readSettingsProvider(signal?: AbortSignal): Promise<string | null> {
  try {
    const settings = await orchestratorApi.getSettings(signal);
    const provider = settings?.provider;
    return typeof provider === 'string' && provider !== '' ? provider : DEFAULT_PROVIDER;
  } catch (error) {
    if (signal?.aborted) throw error;
    return null;
  }
}

export interface SignedInStartupOptions {
  signal?: AbortSignal;
  /** Called as soon as the provider is known, without waiting for the preferences. */
  onProvider?: (provider: string | null) => void;
  preferences?: PreferencesStore;
}

export interface SignedInStartupResult {
  provider: string | null;
  preferences: AccountPreferences;
}

/**
 * Reads the settings provider and loads the preferences side by side; the
 * loaded preferences set the telemetry switch and the interface language.
 * Preferences known from neither the backend nor the cache are not applied,
 * so that bare defaults never override the choices made on this machine.
 */
export async function runSignedInStartup({
  signal,
  onProvider,
  preferences = defaultPreferencesStore,
}: SignedInStartupOptions = {}): Promise<SignedInStartupResult> {
  const providerRead = readSettingsProvider(signal).then((provider) => {
    onProvider?.(provider);
    return provider;
  });
  const [provider, loaded] = await Promise.all([providerRead, preferences.loadWithSource(signal)]);
  if (loaded.source !== 'defaults') {
    setTelemetryEnabledForTests(loaded.preferences.telemetry_opt_in);
    applyLanguage(loaded.preferences.language);
  }
  return { provider, preferences: loaded.preferences };
}

export interface CompletedSignIn {
  summary: AccountSummary;
  /** As `readSettingsProvider`. */
  provider: Promise<string | null>;
}

/**
 * The application's side of a successful sign-in screen: stores the account
 * summary, records `signed_in` and starts reading the settings provider. The
 * caller keeps the status itself. Preferences are not loaded here.
 */
export function completeSignIn(status: AuthStatus, signal?: AbortSignal): CompletedSignIn {
  const summary = writeAccountSummary(status);
  captureEvent('signed_in', { user_id: status.user?.user_id ?? null });
  return { summary, provider: readSettingsProvider(signal) };
}
