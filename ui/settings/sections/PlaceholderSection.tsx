// A section that is not built yet: its label, "Coming soon." and a note.

import type { ReactNode } from 'react';
import { useT, type TranslationKey } from '../../i18n';
import { SectionHeader } from '../parts';

export function PlaceholderSection({ labelKey, children }: { labelKey: TranslationKey; children?: ReactNode }) {
  const t = useT();
  return (
    <section className="settings-section">
      <SectionHeader title={t(labelKey)} subtitle={t('settingsView.placeholderSubtitle')} />
      <p className="settings-note">{t('settingsView.placeholderBody')}</p>
      {children}
    </section>
  );
}
