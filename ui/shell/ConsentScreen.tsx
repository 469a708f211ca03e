import { useId, useState } from 'react';
import { currentUiLanguage, useT } from '../i18n';
import { captureEvent, setTelemetryEnabledForTests } from '../telemetry';
import { updateFirstRun } from './firstRun';
import { ProductIcon } from './ProductIcon';
import './screens.css';

/** The part of the account preferences consent saves. */
export interface ConsentPreferences {
  telemetry_opt_in: boolean;
  language: string;
}

export interface ConsentScreenProps {
  /** Saves the account preferences; a failure is ignored here. */
  savePreferences: (change: ConsentPreferences) => Promise<unknown>;
  onDone: () => void;
}

function CheckRow({
  checked,
  onChange,
  label,
  hint,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  hint: string;
}) {
  const hintId = useId();
  return (
    <label className="check-row">
      <input
        type="checkbox"
        className="check-row__box"
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
        aria-describedby={hintId}
      />
      <span className="check-row__text">
        <span className="check-row__label">{label}</span>
        <span id={hintId} className="check-row__hint">
          {hint}
        </span>
      </span>
    </label>
  );
}

/** Telemetry choice and the terms, once per installation after the first sign-in. */
export function ConsentScreen({ savePreferences, onDone }: ConsentScreenProps) {
  const t = useT();
  const [telemetry, setTelemetry] = useState(true);
  const [terms, setTerms] = useState(false);

  const confirm = () => {
    updateFirstRun({ consentGiven: true, telemetryOptIn: telemetry, consentedAt: new Date().toISOString() });
    // The switch first, so an opted-out user's consent event is not sent either.
    setTelemetryEnabledForTests(telemetry);
    const language = currentUiLanguage();
    savePreferences({ telemetry_opt_in: telemetry, language }).catch(() => {});
    captureEvent('consent_given', { telemetry_opt_in: telemetry, language });
    onDone();
  };

  return (
    <main className="screen">
      <section className="screen__card" aria-labelledby="consent-title">
        <ProductIcon size={56} className="screen__logo" />
        <h1 id="consent-title" className="screen__title">
          {t('consent.title')}
        </h1>
        <p className="screen__subtitle">{t('consent.subtitle')}</p>
        <div className="screen__rows">
          <CheckRow
            checked={telemetry}
            onChange={setTelemetry}
            label={t('consent.telemetryLabel')}
            hint={t('consent.telemetryHint')}
          />
          <CheckRow checked={terms} onChange={setTerms} label={t('consent.tosLabel')} hint={t('consent.tosHint')} />
        </div>
        <div className="screen__actions">
          <span className="screen__spacer" />
          <button type="button" className="button button--primary" disabled={!terms} onClick={confirm}>
            {t('consent.continue')}
          </button>
        </div>
      </section>
    </main>
  );
}
