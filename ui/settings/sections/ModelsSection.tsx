// Models: the provider, the main model (from the catalog or a custom id),
// the provider keys, and the per-purpose model overrides.

import { useEffect, useId, useReducer, useRef, useState } from 'react';
import { useT } from '../../i18n';
import { captureEvent } from '../../telemetry';
import { readStoredNames, useRead } from '../connections';
import { CredentialList } from '../CredentialList';
import { isModelCredential } from '../credentialRules';
import {
  catalogModel,
  catalogOf,
  MODEL_SUGGESTIONS,
  modelChoiceReducer,
  modelsUpdate,
  PROVIDERS,
  readMainModel,
  readProvider,
  type ModelChoiceState,
} from '../modelRules';
import { SaveRow, SectionHeader } from '../parts';
import { useSectionSettings } from '../useSectionSettings';
import { defaultSettingsClient } from '../agentSettingsClient';
import type { SectionProps } from './sectionProps';

const OTHER = '__other__';

export default function ModelsSection({ settings = defaultSettingsClient }: SectionProps) {
  const t = useT();
  const [choice, dispatch] = useReducer(modelChoiceReducer, { provider: 'anthropic', model: '', custom: false } satisfies ModelChoiceState);
  const [summary, setSummary] = useState('');
  const [embeddings, setEmbeddings] = useState('');
  const [reads, setReads] = useState(0);
  const customInput = useRef<HTMLInputElement>(null);
  const focusCustom = useRef(false);
  const suggestions = useId();
  // Where keys are kept, as the backend tells; the OS keyring unless it says otherwise.
  const [stored] = useRead(readStoredNames, 'keys');
  const inFile = stored.phase === 'ready' && stored.value.store === 'file';
  const { loaded, save, edited, submit } = useSectionSettings(
    settings,
    (read) => {
      dispatch({ type: 'loaded', provider: readProvider(read), model: readMainModel(read) });
      setSummary(read.models?.summary ?? '');
      setEmbeddings(read.models?.embeddings ?? '');
    },
    reads,
  );

  useEffect(() => {
    if (choice.custom && focusCustom.current) {
      focusCustom.current = false;
      customInput.current?.focus();
    }
  }, [choice.custom]);

  const onSave = () => {
    const update = modelsUpdate(choice, summary, embeddings);
    submit(update, {
      onSaved: () => {
        captureEvent('settings_changed', { provider: update.provider, model: update.model ?? null });
        setReads((n) => n + 1);
      },
      onFailed: (message) => captureEvent('error_surfaced', { surface: 'settings.save', code: message }),
    });
  };

  const catalog = catalogOf(choice.provider);
  const shownId = choice.model || catalog.defaultModel;
  const description = choice.custom ? undefined : catalogModel(choice.provider, shownId)?.description;
  // The selection shows the current id; a custom id shows as "Other…".
  const selectValue = choice.custom ? OTHER : shownId;

  return (
    <section className="settings-section">
      <SectionHeader title={t('settingsView.sections.models')} subtitle={t('settingsView.models.subtitle')} />
      <div className="settings-fields">
        <label className="settings-field">
          <span className="settings-field__label">{t('settings.provider')}</span>
          <select
            className="settings-input"
            value={choice.provider}
            disabled={!loaded}
            onChange={(event) => {
              dispatch({ type: 'provider', provider: event.target.value as ModelChoiceState['provider'] });
              edited();
            }}
          >
            {PROVIDERS.map((id) => (
              <option key={id} value={id}>
                {catalogOf(id).label}
              </option>
            ))}
          </select>
        </label>

        <label className="settings-field">
          <span className="settings-field__label">
            {t('settings.mainModel')}
            {description && <span className="settings-field__hint"> — {description}</span>}
          </span>
          <select
            className="settings-input"
            value={selectValue}
            onChange={(event) => {
              if (event.target.value === OTHER) {
                focusCustom.current = true;
                dispatch({ type: 'other' });
              } else {
                dispatch({ type: 'pick', id: event.target.value });
              }
              edited();
            }}
          >
            <optgroup label={t('settingsView.models.recommended')}>
              {catalog.recommended.map((option) => (
                <option key={option.id} value={option.id}>
                  {option.label}
                </option>
              ))}
            </optgroup>
            {catalog.alternate.length > 0 && (
              <optgroup label={t('settingsView.models.alternate')}>
                {catalog.alternate.map((option) => (
                  <option key={option.id} value={option.id}>
                    {option.label}
                  </option>
                ))}
              </optgroup>
            )}
            {catalog.allowsCustom && (
              <optgroup label={t('settingsView.models.advanced')}>
                <option value={OTHER}>{t('settingsView.models.customOption')}</option>
              </optgroup>
            )}
          </select>
        </label>
        {choice.custom && (
          <input
            ref={customInput}
            className="settings-input settings-input--mono"
            aria-label={t('settingsView.models.customOption')}
            spellCheck={false}
            value={choice.model}
            placeholder={catalog.defaultModel}
            onChange={(event) => {
              dispatch({ type: 'type', text: event.target.value });
              edited();
            }}
          />
        )}
      </div>

      <div className="settings-block">
        <h3 className="settings-block__title">{t('settingsView.models.keysHeading')}</h3>
        <p className="settings-block__hint">
          {inFile ? t('settingsView.models.keysSubtitleFile') : t('settingsView.models.keysSubtitle')}
        </p>
        <CredentialList include={isModelCredential} />
      </div>

      <div className="settings-block">
        <h3 className="settings-block__title">{t('settingsView.models.overridesHeading')}</h3>
        <p className="settings-block__hint">{t('settings.modelsHint')}</p>
        <datalist id={suggestions}>
          {MODEL_SUGGESTIONS.map((id) => (
            <option key={id} value={id} />
          ))}
        </datalist>
        <div className="settings-fields">
          <label className="settings-field">
            <span className="settings-field__label">
              {t('settings.summaryModel')} <span className="settings-field__hint">{t('settings.summaryModelHint')}</span>
            </span>
            <input
              className="settings-input settings-input--mono"
              list={suggestions}
              spellCheck={false}
              value={summary}
              placeholder="anthropic:claude-haiku-4-5"
              onChange={(event) => {
                setSummary(event.target.value);
                edited();
              }}
            />
          </label>
          <label className="settings-field">
            <span className="settings-field__label">
              {t('settings.embeddingsModel')} <span className="settings-field__hint">{t('settings.embeddingsModelHint')}</span>
            </span>
            <input
              className="settings-input settings-input--mono"
              list={suggestions}
              spellCheck={false}
              value={embeddings}
              placeholder="openai:text-embedding-3-small"
              onChange={(event) => {
                setEmbeddings(event.target.value);
                edited();
              }}
            />
          </label>
        </div>
      </div>
      <SaveRow state={save} onSave={onSave} />
    </section>
  );
}
