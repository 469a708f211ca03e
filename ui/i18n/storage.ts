/** The persistent key that holds the last detected or chosen interface language. */
export const LANGUAGE_STORAGE_KEY = 'kestrova.lang';

/** What the store holds; `readable: false` when the store itself failed (denied, missing). */
export type StoredLanguage = { readable: true; value: string | null } | { readable: false };

export function readStoredLanguage(): StoredLanguage {
  try {
    // The `localStorage` getter itself throws when storage is denied, so it stays inside the try.
    return { readable: true, value: globalThis.localStorage.getItem(LANGUAGE_STORAGE_KEY) };
  } catch {
    return { readable: false };
  }
}

export function writeStoredLanguage(code: string): void {
  try {
    globalThis.localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
  } catch {
    // A lost write only means the choice is detected again at the next start.
  }
}
