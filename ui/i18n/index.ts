/**
 * Interface texts by key, in English and Spanish.
 *
 * Importing this module settles the start-up language. Components read texts
 * with `useT()`, other code with `t()`; both take (key, values, default).
 */
export { DEFAULT_ONLY_TEXTS, type DefaultOnlyKey } from './defaults';
export { replyLanguage } from './detect';
export {
  FALLBACK_LANGUAGE,
  isSupportedLanguage,
  SUPPORTED_LANGUAGES,
  type SupportedLanguage,
} from './languages';
export { LANGUAGE_STORAGE_KEY } from './storage';
export {
  applyLanguage,
  currentUiLanguage,
  phaseLabel,
  t,
  type Translate,
  type TranslationKey,
  type TranslationValues,
} from './translate';
export { useT } from './useT';
