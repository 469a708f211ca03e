import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  applyLanguage,
  currentUiLanguage,
  LANGUAGE_STORAGE_KEY,
  phaseLabel,
  t,
  type TranslationKey,
} from './index';

afterEach(() => {
  vi.restoreAllMocks();
  applyLanguage('en');
  localStorage.clear();
});

describe('t', () => {
  it.each([
    ['en', '5m ago'],
    ['es', 'hace 5m'],
  ])('fills {{count}} in %s', (language, expected) => {
    applyLanguage(language);
    expect(t('home.minutesAgo', { count: 5 })).toBe(expected);
  });

  it('inserts values literally: no escaping, no nested lookups, no second pass', () => {
    const value = '<b>ana</b> & "co" {{email}} $t(app.name)';
    expect(t('account.signedInAs', { email: value })).toBe(`Signed in as ${value}`);
  });

  it.each(['en', 'es'])('reads default-only keys in English in %s', (language) => {
    applyLanguage(language);
    expect(t('rail.activity')).toBe('Activity');
    expect(t('connections.mcp.diagnoseLoaded', { count: 3 })).toBe('3 tool(s)');
    expect(t('connections.mcp.test', undefined, 'Probar')).toBe('Probar');
  });

  it('yields the key itself for an unknown key without default, and ignores defaults of known keys', () => {
    const unknown = 'home.phases.qa_review' as TranslationKey;
    expect(t(unknown)).toBe('home.phases.qa_review');
    expect(t(unknown, undefined, 'QA')).toBe('QA');
    expect(t('rail.files', undefined, 'Folders')).toBe('Files');
  });
});

describe('phaseLabel', () => {
  it.each([
    ['en', 'epics_and_stories', 'Epics & stories'],
    ['en', 'prd', 'PRD'],
    ['en', 'qa_review', 'qa review'],
    ['es', 'epics_and_stories', 'Épicas e historias'],
    ['es', 'deploy_production', 'deploy production'],
  ])('%s: %s → %s', (language, phase, expected) => {
    applyLanguage(language);
    expect(phaseLabel(phase)).toBe(expected);
  });
});

describe('applyLanguage', () => {
  it('switches every lookup at once and stores the code, leaving the document language alone', () => {
    document.documentElement.lang = 'en';
    applyLanguage('es-MX');
    expect(currentUiLanguage()).toBe('es');
    expect(t('home.justNow')).toBe('hace un momento');
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe('es-MX');
    expect(document.documentElement.lang).toBe('en');
  });

  it('falls back to English texts for a language without a table', () => {
    applyLanguage('fr');
    expect(currentUiLanguage()).toBe('en');
    expect(t('home.justNow')).toBe('just now');
  });

  it('still switches when the store is unavailable', () => {
    vi.spyOn(globalThis, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('storage denied', 'SecurityError');
    });
    applyLanguage('es');
    expect(t('home.justNow')).toBe('hace un momento');
  });
});

describe('start-up', () => {
  it('starts in the detected language before anything is drawn', async () => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, 'es');
    vi.resetModules();
    const fresh = await import('./index');
    expect(fresh.currentUiLanguage()).toBe('es');
    expect(fresh.t('home.justNow')).toBe('hace un momento');
  });
});
