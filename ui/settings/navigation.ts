// The sections of the settings window, in their groups and order, and the
// search that dims the sections whose label does not match.

import type { TranslationKey } from '../i18n';

export type SectionId =
  | 'account'
  | 'team'
  | 'appearance'
  | 'language'
  | 'security'
  | 'models'
  | 'context'
  | 'connections'
  | 'editor'
  | 'support'
  | 'about';

export interface NavGroup {
  labelKey: TranslationKey;
  sections: readonly { id: SectionId; labelKey: TranslationKey }[];
}

const section = (id: SectionId) => ({ id, labelKey: `settingsView.sections.${id}` as TranslationKey });

export const SETTINGS_NAV: readonly NavGroup[] = [
  {
    labelKey: 'settingsView.groups.general',
    sections: [section('account'), section('team'), section('appearance'), section('language'), section('security')],
  },
  { labelKey: 'settingsView.groups.agent', sections: [section('models'), section('context'), section('connections')] },
  { labelKey: 'settingsView.groups.system', sections: [section('editor'), section('support'), section('about')] },
];

export const SECTION_IDS: readonly SectionId[] = SETTINGS_NAV.flatMap((group) => group.sections.map((s) => s.id));

/** The section a caller names, when it is one; else the default the window opens on. */
export function initialSection(requested: string | undefined): SectionId {
  return (SECTION_IDS as readonly string[]).includes(requested ?? '') ? (requested as SectionId) : 'connections';
}

/**
 * The sections to dim for a search: every one whose label (in the current
 * language) does not contain the trimmed, lower-cased query. None for an empty query.
 */
export function dimmedSections(query: string, labelOf: (id: SectionId) => string): ReadonlySet<SectionId> {
  const needle = query.trim().toLowerCase();
  if (needle === '') return new Set();
  return new Set(SECTION_IDS.filter((id) => !labelOf(id).toLowerCase().includes(needle)));
}
