// Language: the interface language, which is also the one the agent replies in.

import { useState } from 'react';
import { preferencesStore } from '../../account';
import { applyLanguage, currentUiLanguage, SUPPORTED_LANGUAGES, useT } from '../../i18n';
import { captureEvent } from '../../telemetry';
import { defaultSettingsClient } from '../agentSettingsClient';
import { readProvider } from '../modelRules';
import { SaveRow, SectionHeader } from '../parts';
import { useSectionSettings } from '../useSectionSettings';
import type { SectionProps } from './sectionProps';

export interface LanguageSectionProps extends SectionProps {
  savePreference?: (language: string) => Promise<unknown>;
}

const saveAccountLanguage = (language: string) => preferencesStore.save({ language });

export default function LanguageSection({ settings = defaultSettingsClient, savePreference = saveAccountLanguage }: LanguageSectionProps) {
  const t = useT();
  const [language, setLanguage] = useState(() => currentUiLanguage());
  const [provider, setProvider] = useState(readProvider(null));
  const { save, edited, submit } = useSectionSettings(settings, (read) => setProvider(readProvider(read)));

  const onSave = () => {
    const chosen = language;
    submit(
      { provider, language: chosen },
      {
        // The language is the user's choice even when the section was left meanwhile.
        onSaved: () => {
          applyLanguage(chosen);
          savePreference(chosen).catch(() => {});
          captureEvent('settings_changed', { provider, language: chosen });
        },
      },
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
              edited();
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
