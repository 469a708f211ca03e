// The locally remembered account summary: what the sidebar shows before the
// backend has answered. It holds the email, never a token.

import type { Translate } from '../i18n';
import { isRecord } from '../shared';
import { readJson, writeJson, type KeyValueStore } from '../shared';
import type { AuthStatus } from './types';

export const ACCOUNT_STORAGE_KEY = 'kestrova.account';

export interface AccountSummary {
  signedIn: boolean;
  email: string | null;
}

export const SIGNED_OUT_SUMMARY: AccountSummary = Object.freeze({ signedIn: false, email: null });

/** Signed in with a user: true and the user's email; anything else: signed out. */
export function summaryFromStatus(status: AuthStatus | null | undefined): AccountSummary {
  const user = status?.signed_in ? status.user : null;
  if (!user) return SIGNED_OUT_SUMMARY;
  return { signedIn: true, email: typeof user.email === 'string' ? user.email : null };
}

/** The stored summary; a missing, unreadable or non-object value reads as signed out. */
export function readAccountSummary(store?: KeyValueStore | null): AccountSummary {
  const value = readJson(ACCOUNT_STORAGE_KEY, store);
  if (!isRecord(value)) return SIGNED_OUT_SUMMARY;
  return {
    signedIn: value.signedIn === true,
    email: typeof value.email === 'string' ? value.email : null,
  };
}

/** Stores the summary of `status` and hands it back for the caller's state. */
export function writeAccountSummary(status: AuthStatus | null | undefined, store?: KeyValueStore | null): AccountSummary {
  const summary = summaryFromStatus(status);
  writeJson(ACCOUNT_STORAGE_KEY, summary, store);
  return summary;
}

/** The sidebar's account entry: the email (or "Account") when signed in, else "Sign in". */
export function accountEntryLabel(summary: AccountSummary, t: Translate): string {
  if (!summary.signedIn) return t('account.signInShort');
  return summary.email || t('account.title');
}
