import { beforeEach, describe, expect, it, vi } from 'vitest';
import { detectStartupLanguage, replyLanguage } from './detect';
import { LANGUAGE_STORAGE_KEY } from './storage';

function systemLanguages(languages: string[], language = languages[0] ?? '') {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages);
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(language);
}

function denyStorage() {
  vi.spyOn(globalThis, 'localStorage', 'get').mockImplementation(() => {
    throw new DOMException('storage denied', 'SecurityError');
  });
}

beforeEach(() => {
  localStorage.clear();
});

describe('detectStartupLanguage', () => {
  it.each([
    { stored: null, system: ['de-DE', 'es-ES'], expected: 'es' },
    { stored: null, system: ['fr'], expected: 'en' },
    { stored: null, system: ['es-MX'], expected: 'es' },
    { stored: 'es', system: ['en-US', 'en'], expected: 'es' },
    { stored: '', system: ['es-ES'], expected: 'es' },
    { stored: 'de', system: ['es'], expected: 'es' },
  ])('stored $stored, system $system → $expected, and stores it', ({ stored, system, expected }) => {
    if (stored !== null) localStorage.setItem(LANGUAGE_STORAGE_KEY, stored);
    systemLanguages(system);
    expect(detectStartupLanguage()).toBe(expected);
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe(expected);
  });

  it('falls back to the single reported language when there is no preference list', () => {
    systemLanguages([], 'es-AR');
    expect(detectStartupLanguage()).toBe('es');
  });

  it('goes by the system languages when the store is unavailable', () => {
    denyStorage();
    systemLanguages(['es-ES']);
    expect(detectStartupLanguage()).toBe('es');
  });

  it('survives a store that reads but refuses writes', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    systemLanguages(['es-ES']);
    expect(detectStartupLanguage()).toBe('es');
  });
});

describe('replyLanguage', () => {
  it('follows the stored choice once start-up has stored one', () => {
    systemLanguages(['fr']);
    detectStartupLanguage();
    expect(replyLanguage()).toBe('en');
  });

  it.each([
    { stored: 'es-MX', system: 'en-US', expected: 'es' },
    { stored: null, system: 'fr-FR', expected: 'fr' },
    { stored: null, system: '', expected: 'en' },
  ])('stored $stored, system $system → $expected', ({ stored, system, expected }) => {
    if (stored !== null) localStorage.setItem(LANGUAGE_STORAGE_KEY, stored);
    systemLanguages([system], system);
    expect(replyLanguage()).toBe(expected);
  });

  it('is English when the store cannot be read, whatever the system says', () => {
    denyStorage();
    systemLanguages(['fr-FR']);
    expect(replyLanguage()).toBe('en');
  });
});
