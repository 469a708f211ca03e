import type { TOptions } from 'i18next';
import { defaultOnlyText, type DefaultOnlyKey } from './defaults';
import { i18n } from './instance';
import { FALLBACK_LANGUAGE, isSupportedLanguage, languagePart, type SupportedLanguage } from './languages';
import type { TableKey } from './locales/types';
import { writeStoredLanguage } from './storage';

export type TranslationKey = TableKey | DefaultOnlyKey;

/** Values for the "{{name}}" placeholders of a text. */
export type TranslationValues = Readonly<Record<string, string | number>>;

export type Translate = (
  key: TranslationKey,
  values?: TranslationValues,
  defaultText?: string,
) => string;

/**
 * Options for one lookup. Values go under `replace` so that none of them is
 * taken as an i18next option: `count` in particular must fill "{{count}}" and
 * never select a plural form.
 */
export function lookupOptions(key: string, values?: TranslationValues, defaultText?: string): TOptions {
  const fallback = defaultText ?? defaultOnlyText(key);
  return fallback === undefined ? { replace: values ?? {} } : { replace: values ?? {}, defaultValue: fallback };
}

/** Looks a text up in the current language, for code outside React; components use `useT`. */
export const t: Translate = (key, values, defaultText) =>
  i18n.t(key, lookupOptions(key, values, defaultText));

/** Makes `code` the interface language at once and remembers it for the next start. */
export function applyLanguage(code: string): void {
  void i18n.changeLanguage(code);
  writeStoredLanguage(code);
}

/** The current interface language reduced to a supported code. */
export function currentUiLanguage(): SupportedLanguage {
  const part = languagePart(i18n.language ?? '');
  return isSupportedLanguage(part) ? part : FALLBACK_LANGUAGE;
}

/** Label of a pipeline phase; a phase without a text shows its id with blanks for underscores. */
export function phaseLabel(phaseId: string): string {
  const key = `home.phases.${phaseId}`;
  const label = i18n.t(key, lookupOptions(key));
  return label === key ? phaseId.replaceAll('_', ' ') : label;
}
