import { afterEach, describe, expect, it } from 'vitest';
import { applyLanguage, t } from '../i18n';
import { dimmedSections, initialSection, SECTION_IDS } from './navigation';

const label = (id: string) => t(`settingsView.sections.${id}` as never);

afterEach(() => applyLanguage('en'));

describe('settings search', () => {
  it.each([
    ['lang', ['language']],
    ['  LANG ', ['language']],
    ['o', ['account', 'models', 'context', 'connections', 'editor', 'support', 'about']],
    ['general', []],
  ])('%j leaves only %j undimmed', (query, kept) => {
    const dimmed = dimmedSections(query, label);
    expect(SECTION_IDS.filter((id) => !dimmed.has(id))).toEqual(kept);
  });

  it('dims nothing for an empty or blank query', () => {
    expect(dimmedSections('   ', label).size).toBe(0);
  });

  it('searches the labels of the current language', () => {
    applyLanguage('es');
    const dimmed = dimmedSections('idio', label);
    expect(SECTION_IDS.filter((id) => !dimmed.has(id))).toEqual(['language']);
  });

  it('opens on the section asked for, else Connections', () => {
    expect(initialSection('account')).toBe('account');
    expect(initialSection('nope')).toBe('connections');
    expect(initialSection(undefined)).toBe('connections');
  });
});
