import { FALLBACK_LANGUAGE, languagePart, matchSupportedLanguage, type SupportedLanguage } from './languages';
import { readStoredLanguage, writeStoredLanguage } from './storage';

/** The web view's preferred languages, then its single reported language. */
function systemLanguages(): string[] {
  if (typeof navigator === 'undefined') return [];
  const preferred = navigator.languages ?? [];
  return navigator.language ? [...preferred, navigator.language] : [...preferred];
}

/**
 * Chooses the interface language at start-up from the stored choice and the
 * system's languages, and stores the result so the choice sticks.
 */
export function detectStartupLanguage(): SupportedLanguage {
  const stored = readStoredLanguage();
  const storedChoice = stored.readable && stored.value ? [stored.value] : [];
  const chosen = matchSupportedLanguage([...storedChoice, ...systemLanguages()]);
  writeStoredLanguage(chosen);
  return chosen;
}

/**
 * The language the agent is asked to reply in. Deliberately not limited to the
 * interface languages: with nothing stored, a system language outside them is
 * passed on as it is.
 */
export function replyLanguage(): string {
  const stored = readStoredLanguage();
  if (!stored.readable) return FALLBACK_LANGUAGE;
  const system = typeof navigator === 'undefined' ? undefined : navigator.language;
  const code = stored.value ?? system ?? FALLBACK_LANGUAGE;
  return languagePart(code) || FALLBACK_LANGUAGE;
}
