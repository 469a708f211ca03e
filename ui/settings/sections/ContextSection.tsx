// Context: the token thresholds of the agent's context management.

import { useEffect, useRef, useState } from 'react';
import { useT } from '../../i18n';
import { defaultSettingsClient } from '../agentSettingsClient';
import { contextUpdate, readProvider, readTokens } from '../modelRules';
import { IDLE, SaveRow, SectionHeader, type SaveState } from '../parts';
import type { SectionProps } from './sectionProps';
import { messageOf } from '../../shared';

export default function ContextSection({ settings = defaultSettingsClient }: SectionProps) {
  const t = useT();
  const [provider, setProvider] = useState(readProvider(null));
  const [compaction, setCompaction] = useState('');
  const [trim, setTrim] = useState('');
  const [loaded, setLoaded] = useState(false);
  const [save, setSave] = useState<SaveState>(IDLE);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    const controller = new AbortController();
    settings.read(controller.signal).then(
      (read) => {
        setProvider(readProvider(read));
        setCompaction(readTokens(read, 'KESTROVA_COMPACTION_TRIGGER_TOKENS'));
        setTrim(readTokens(read, 'KESTROVA_TRIM_MAX_TOKENS'));
        setLoaded(true);
      },
      () => {
        if (!controller.signal.aborted) setLoaded(true);
      },
    );
    return () => {
      live.current = false;
      controller.abort();
    };
  }, [settings]);

  const edit = (set: (text: string) => void) => (text: string) => {
    set(text);
    setSave((state) => (state.phase === 'saving' ? state : IDLE));
  };

  const onSave = () => {
    setSave({ phase: 'saving' });
    settings.save(contextUpdate(provider, compaction, trim)).then(
      () => live.current && setSave({ phase: 'saved' }),
      (err: unknown) => live.current && setSave({ phase: 'failed', message: messageOf(err) }),
    );
  };

  return (
    <section className="settings-section">
      <SectionHeader title={t('settingsView.sections.context')} subtitle={t('settings.contextHint')} />
      <div className="settings-fields">
        <label className="settings-field">
          <span className="settings-field__label">
            {t('settings.compactionTrigger')} <span className="settings-field__hint">{t('settings.compactionTriggerHint')}</span>
          </span>
          <input
            className="settings-input settings-input--mono"
            type="number"
            min={50000}
            step={10000}
            placeholder="100000"
            disabled={!loaded}
            value={compaction}
            onChange={(event) => edit(setCompaction)(event.target.value)}
          />
        </label>
        <label className="settings-field">
          <span className="settings-field__label">
            {t('settings.trimMaxTokens')} <span className="settings-field__hint">{t('settings.trimMaxTokensHint')}</span>
          </span>
          <input
            className="settings-input settings-input--mono"
            type="number"
            min={4000}
            step={4000}
            placeholder="80000"
            disabled={!loaded}
            value={trim}
            onChange={(event) => edit(setTrim)(event.target.value)}
          />
        </label>
      </div>
      <SaveRow state={save} onSave={onSave} />
    </section>
  );
}
