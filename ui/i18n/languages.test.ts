import { describe, expect, it } from 'vitest';
import { matchLanguage, matchSupportedLanguage } from './languages';

describe('matchSupportedLanguage', () => {
  it.each([
    [['de-DE', 'de', 'es-ES'], 'es'],
    [['fr'], 'en'],
    [[], 'en'],
    [['es', 'en-US'], 'es'],
    [['es-MX'], 'es'],
    // A supported code anywhere in the list beats an earlier regional variant.
    [['es-MX', 'en'], 'en'],
    [['pt-BR', 'es-419', 'en-GB'], 'es'],
    [['ES-mx'], 'es'],
    [['', '-'], 'en'],
  ])('%j → %s', (candidates, expected) => {
    expect(matchSupportedLanguage(candidates)).toBe(expected);
  });
});

describe('matchLanguage', () => {
  it('matches on the script part before the bare language part', () => {
    expect(matchLanguage(['zh-Hant-TW'], ['zh', 'zh-Hant'])).toBe('zh-Hant');
    expect(matchLanguage(['zh-Hans-CN'], ['zh', 'zh-Hant'])).toBe('zh');
    expect(matchLanguage(['fr-CA'], ['en', 'es'])).toBeUndefined();
  });
});
