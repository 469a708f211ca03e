// The account preferences form: shows the cache at once, then the loaded
// values. Each change applies locally first (telemetry switch, language),
// then saves; a failed save keeps the local change and says so.

import { useEffect, useId, useRef, useState } from 'react';
import { ApiError } from '../api';
import { applyLanguage, SUPPORTED_LANGUAGES, useT } from '../i18n';
import { setTelemetryEnabledForTests } from '../telemetry';
import { mergePreferences } from './preferences';
import { preferencesStore, type PreferencesStore } from './preferencesStore';
import type { AccountPreferences, PreferencesChange } from './types';
import { messageOf } from '../shared';

type SaveProblem = { kind: 'refused' } | { kind: 'failed'; message: string } | null;

export interface PreferencesFormProps {
  store?: PreferencesStore;
}

export function PreferencesForm({ store = preferencesStore }: PreferencesFormProps) {
  const t = useT();
  const ids = { telemetry: useId(), language: useId(), displayName: useId() };
  const [shown, setShown] = useState<AccountPreferences>(() => store.readCached());
  const [nameDraft, setNameDraft] = useState(() => shown.display_name_override ?? '');
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [problem, setProblem] = useState<SaveProblem>(null);
  // Once the user has touched the form, a late load must not overwrite it.
  const touched = useRef(false);
  const alive = useRef(true);

  function show(preferences: AccountPreferences) {
    setShown(preferences);
    setNameDraft(preferences.display_name_override ?? '');
  }

  useEffect(() => {
    alive.current = true;
    const controller = new AbortController();
    setLoading(true);
    store.load(controller.signal).then(
      (loaded) => {
        if (controller.signal.aborted) return;
        if (!touched.current) show(loaded);
        setLoading(false);
      },
      () => {
        // Loads only fail when aborted, i.e. when the form is gone.
      },
    );
    return () => {
      alive.current = false;
      controller.abort();
    };
  }, [store]);

  async function save(change: PreferencesChange) {
    touched.current = true;
    setShown((current) => mergePreferences(current, change));
    setSaving(true);
    setProblem(null);
    try {
      const saved = await store.save(change);
      // The locally applied change stays in view even when the save fell
      // back to the cache because the backend did not answer.
      if (alive.current) show(mergePreferences(saved, change));
    } catch (error) {
      if (alive.current) {
        setProblem(error instanceof ApiError ? { kind: 'refused' } : { kind: 'failed', message: messageOf(error) });
      }
    } finally {
      if (alive.current) setSaving(false);
    }
  }

  function changeTelemetry(optIn: boolean) {
    setTelemetryEnabledForTests(optIn);
    void save({ telemetry_opt_in: optIn });
  }

  function changeLanguage(code: string) {
    applyLanguage(code);
    void save({ language: code });
  }

  function commitDisplayName() {
    const next = nameDraft.trim() || null;
    if (next === shown.display_name_override) return;
    void save({ display_name_override: next });
  }

  return (
    <div className="account-preferences" aria-busy={loading || saving}>
      {loading && (
        <p className="account-preferences__loading" role="status">
          {t('account.preferences.loading')}
        </p>
      )}
      <div className="account-row account-row--setting">
        <div className="account-row__text">
          <label className="account-row__label" htmlFor={ids.telemetry}>
            {t('account.preferences.telemetryLabel')}
          </label>
          <p className="account-row__hint">{t('account.preferences.telemetryHint')}</p>
        </div>
        <input
          id={ids.telemetry}
          className="account-checkbox"
          type="checkbox"
          checked={shown.telemetry_opt_in}
          disabled={saving}
          onChange={(event) => changeTelemetry(event.target.checked)}
        />
      </div>
      <div className="account-row account-row--setting">
        <div className="account-row__text">
          <label className="account-row__label" htmlFor={ids.language}>
            {t('account.preferences.languageLabel')}
          </label>
          <p className="account-row__hint">{t('account.preferences.languageHint')}</p>
        </div>
        <select
          id={ids.language}
          className="account-select"
          value={shown.language}
          disabled={saving}
          onChange={(event) => changeLanguage(event.target.value)}
        >
          {SUPPORTED_LANGUAGES.map(({ code, name }) => (
            <option key={code} value={code}>
              {name}
            </option>
          ))}
        </select>
      </div>
      <div className="account-row account-row--setting">
        <div className="account-row__text">
          <label className="account-row__label" htmlFor={ids.displayName}>
            {t('account.preferences.displayNameLabel')}
          </label>
          <p className="account-row__hint">{t('account.preferences.displayNameHint')}</p>
        </div>
        <input
          id={ids.displayName}
          className="account-input account-input--name"
          type="text"
          placeholder={t('account.preferences.displayNamePlaceholder')}
          value={nameDraft}
          disabled={saving}
          onFocus={() => {
            touched.current = true;
          }}
          onChange={(event) => setNameDraft(event.target.value)}
          onBlur={commitDisplayName}
        />
      </div>
      {problem && (
        <p className="account-error" role="alert">
          {problem.kind === 'refused' ? t('account.preferences.saveError') : problem.message}
        </p>
      )}
    </div>
  );
}
