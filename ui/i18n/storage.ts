import { readStoredText, writeItem, type StoredText } from '../shared';

/** The persistent key that holds the last detected or chosen interface language. */
export const LANGUAGE_STORAGE_KEY = 'kestrova.lang';

/** What the store holds; `readable: false` when the store itself failed (denied, missing). */
export function readStoredLanguage(): StoredText {
  return readStoredText(LANGUAGE_STORAGE_KEY);
}

/** A lost write only means the choice is detected again at the next start. */
export function writeStoredLanguage(code: string): void {
  writeItem(LANGUAGE_STORAGE_KEY, code);
}
