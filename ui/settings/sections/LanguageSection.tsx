// Language: the interface language, which is also the one the agent replies in.

import { useEffect, useRef, useState } from 'react';
import { preferencesStore } from '../../account';
import { applyLanguage, currentUiLanguage, SUPPORTED_LANGUAGES, useT } from '../../i18n';
import { captureEvent } from '../../telemetry';
import { defaultSettingsClient } from '../agentSettingsClient';
import { readProvider } from '../modelRules';
import { IDLE, SaveRow, SectionHeader, type SaveState } from '../parts';
import type { SectionProps } from './sectionProps';
import { messageOf } from '../../shared';

export interface LanguageSectionProps extends SectionProps {
  savePreference?: (language: string) => Promise<unknown>;
}

const saveAccountLanguage = (language: string) => preferencesStore.save({ language });

export default function LanguageSection({ settings = defaultSettingsClient, savePreference = saveAccountLanguage }: LanguageSectionProps) {
  const t = useT();
  const [language, setLanguage] = useState(() => currentUiLanguage());
  const [provider, setProvider] = useState(readProvider(null));
  const [save, setSave] = useState<SaveState>(IDLE);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    const controller = new AbortController();
    settings.read(controller.signal).then((read) => setProvider(readProvider(read)), () => {});
    return () => {
      live.current = false;
      controller.abort();
    };
  }, [settings]);

  const onSave = () => {
    const chosen = language;
    setSave({ phase: 'saving' });
    settings.save({ provider, language: chosen }).then(
      () => {
        // The language is the user's choice even when the section was left meanwhile.
        applyLanguage(chosen);
        savePreference(chosen).catch(() => {});
        captureEvent('settings_changed', { provider, language: chosen });
        if (live.current) setSave({ phase: 'saved' });
      },
      (err: unknown) => live.current && setSave({ phase: 'failed', message: messageOf(err) }),
    );
  };

  return (
    <section className="settings-section">
      <SectionHeader title={t('settingsView.sections.language')} subtitle={t('settings.languageHint')} />
      <div className="settings-fields">
        <label className="settings-field">
          <span className="settings-field__label">{t('settings.language')}</span>
          <select
            className="settings-input"
            value={language}
            onChange={(event) => {
              setLanguage(event.target.value as typeof language);
              setSave((state) => (state.phase === 'saving' ? state : IDLE));
            }}
          >
            {SUPPORTED_LANGUAGES.map((entry) => (
              <option key={entry.code} value={entry.code}>
                {entry.name}
              </option>
            ))}
          </select>
        </label>
      </div>
      <SaveRow state={save} onSave={onSave} />
    </section>
  );
}
