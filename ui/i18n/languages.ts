/** The interface languages, in the order every language picker shows them. */
export const SUPPORTED_LANGUAGES = [
  { code: 'en', name: 'English' },
  { code: 'es', name: 'Español' },
] as const;

export type SupportedLanguage = (typeof SUPPORTED_LANGUAGES)[number]['code'];

export const FALLBACK_LANGUAGE: SupportedLanguage = 'en';

const SUPPORTED_CODES: readonly SupportedLanguage[] = SUPPORTED_LANGUAGES.map((l) => l.code);

export function isSupportedLanguage(code: unknown): code is SupportedLanguage {
  return typeof code === 'string' && (SUPPORTED_CODES as readonly string[]).includes(code);
}

/** The part of a language tag before the first hyphen: "es-MX" → "es". */
export function languagePart(tag: string): string {
  return tag.split('-', 1)[0] ?? '';
}

/** Language plus script subtag, when the tag has one: "zh-Hant-TW" → "zh-Hant". */
function scriptPart(tag: string): string | undefined {
  const [language, script] = tag.split('-');
  return script !== undefined && /^[a-z]{4}$/i.test(script) ? `${language}-${script}` : undefined;
}

/**
 * Picks the language for a list of candidate tags, most preferred first: the
 * first candidate that is itself supported; failing that, the first whose
 * script or language part is (so es-MX gives es); failing that, undefined.
 * Tags compare without regard to case, as language tags do.
 */
export function matchLanguage<Code extends string>(
  candidates: readonly string[],
  supported: readonly Code[],
): Code | undefined {
  const find = (tag: string | undefined) =>
    tag === undefined ? undefined : supported.find((s) => s.toLowerCase() === tag.toLowerCase());

  for (const tag of candidates) {
    const exact = find(tag);
    if (exact) return exact;
  }
  for (const tag of candidates) {
    const partial = find(scriptPart(tag)) ?? find(languagePart(tag));
    if (partial) return partial;
  }
  return undefined;
}

export function matchSupportedLanguage(candidates: readonly string[]): SupportedLanguage {
  return matchLanguage(candidates, SUPPORTED_CODES) ?? FALLBACK_LANGUAGE;
}
