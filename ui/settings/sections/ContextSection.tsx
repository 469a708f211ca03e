// Context: the token thresholds of the agent's context management.

import { useState } from 'react';
import { useT } from '../../i18n';
import { defaultSettingsClient } from '../agentSettingsClient';
import { contextUpdate, readProvider, readTokens } from '../modelRules';
import { NumberField } from '../NumberField';
import { SaveRow, SectionHeader } from '../parts';
import { useSectionSettings } from '../useSectionSettings';
import type { SectionProps } from './sectionProps';

export default function ContextSection({ settings = defaultSettingsClient }: SectionProps) {
  const t = useT();
  const [provider, setProvider] = useState(readProvider(null));
  const [compaction, setCompaction] = useState('');
  const [trim, setTrim] = useState('');
  const { loaded, save, edited, submit } = useSectionSettings(settings, (read) => {
    setProvider(readProvider(read));
    setCompaction(readTokens(read, 'KESTROVA_COMPACTION_TRIGGER_TOKENS'));
    setTrim(readTokens(read, 'KESTROVA_TRIM_MAX_TOKENS'));
  });

  const edit = (set: (text: string) => void) => (text: string) => {
    set(text);
    edited();
  };

  return (
    <section className="settings-section">
      <SectionHeader title={t('settingsView.sections.context')} subtitle={t('settings.contextHint')} />
      <div className="settings-fields">
        <NumberField
          label={t('settings.compactionTrigger')}
          hint={t('settings.compactionTriggerHint')}
          min={50000}
          step={10000}
          placeholder="100000"
          disabled={!loaded}
          value={compaction}
          onChange={edit(setCompaction)}
        />
        <NumberField
          label={t('settings.trimMaxTokens')}
          hint={t('settings.trimMaxTokensHint')}
          min={4000}
          step={4000}
          placeholder="80000"
          disabled={!loaded}
          value={trim}
          onChange={edit(setTrim)}
        />
      </div>
      <SaveRow state={save} onSave={() => submit(contextUpdate(provider, compaction, trim))} />
    </section>
  );
}
