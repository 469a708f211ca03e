import { describe, expect, it } from 'vitest';
import { ACCOUNT_STORAGE_KEY, accountEntryLabel, readAccountSummary, writeAccountSummary } from './accountSummary';
import type { KeyValueStore } from '../shared';
import type { AuthStatus } from './types';

function memoryStore(initial: Record<string, string> = {}): KeyValueStore & { data: Record<string, string> } {
  const data = { ...initial };
  return { data, getItem: (key) => data[key] ?? null, setItem: (key, value) => void (data[key] = value) };
}

const throwingStore: KeyValueStore = {
  getItem: () => {
    throw new DOMException('denied', 'SecurityError');
  },
  setItem: () => {
    throw new DOMException('full', 'QuotaExceededError');
  },
};

const user = { user_id: 'u-1', email: 'ana@example.com', display_name: 'Ana', roles: [] };

describe('account summary', () => {
  it.each<[string, AuthStatus | null, unknown]>([
    ['a signed-in user', { signed_in: true, user }, { signedIn: true, email: 'ana@example.com' }],
    ['signed in without a user', { signed_in: true, user: null }, { signedIn: false, email: null }],
    ['signed out', { signed_in: false, user }, { signedIn: false, email: null }],
    ['no status', null, { signedIn: false, email: null }],
  ])('stores %s', (_case, status, stored) => {
    const store = memoryStore();
    expect(writeAccountSummary(status, store)).toEqual(stored);
    expect(JSON.parse(store.data[ACCOUNT_STORAGE_KEY]!)).toEqual(stored);
    expect(readAccountSummary(store)).toEqual(stored);
  });

  it.each([
    ['a non-object', '"yes"', { signedIn: false, email: null }],
    ['an array', '[true]', { signedIn: false, email: null }],
    ['unparsable text', '{signedIn', { signedIn: false, email: null }],
    ['fields of the wrong kind', '{"signedIn":"true","email":7}', { signedIn: false, email: null }],
    ['a signed-in summary', '{"signedIn":true,"email":"b@x.dev"}', { signedIn: true, email: 'b@x.dev' }],
  ])('reads %s', (_case, text, summary) => {
    expect(readAccountSummary(memoryStore({ [ACCOUNT_STORAGE_KEY]: text }))).toEqual(summary);
  });

  it('survives a store that throws: reads as signed out, the write is lost but still answered', () => {
    expect(readAccountSummary(throwingStore)).toEqual({ signedIn: false, email: null });
    expect(writeAccountSummary({ signed_in: true, user }, throwingStore)).toEqual({ signedIn: true, email: 'ana@example.com' });
  });

  it('labels the sidebar entry with the email, "Account" or "Sign in"', () => {
    const t = (key: string) => ({ 'account.title': 'Account', 'account.signInShort': 'Sign in' })[key] ?? key;
    expect(accountEntryLabel({ signedIn: true, email: 'ana@example.com' }, t)).toBe('ana@example.com');
    expect(accountEntryLabel({ signedIn: true, email: null }, t)).toBe('Account');
    expect(accountEntryLabel({ signedIn: false, email: 'ana@example.com' }, t)).toBe('Sign in');
  });
});
