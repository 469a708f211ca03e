// The Support section of the settings: send a diagnostics bundle, send
// feedback. Each send shows its outcome in place and records what happened.

import { useId, useState } from 'react';
import { supportApi, type DiagnosticsReceipt, type FeedbackReceipt } from '../api';
import { useT } from '../i18n';
import { captureEvent } from './analytics';
import { messageOf } from '../shared';

type Outcome<T> = { kind: 'idle' } | { kind: 'sent'; receipt: T } | { kind: 'failed'; message: string };

const IDLE = { kind: 'idle' } as const;

function DiagnosticsRow() {
  const t = useT();
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome<DiagnosticsReceipt>>(IDLE);

  async function send() {
    setBusy(true);
    setOutcome((previous) => (previous.kind === 'failed' ? IDLE : previous));
    try {
      const receipt = await supportApi.sendDiagnostics();
      setOutcome({ kind: 'sent', receipt });
      captureEvent('diagnostics_sent', {
        ticket_id: receipt.ticket_id,
        delivered: receipt.delivered,
        bytes: receipt.bytes,
        line_count: receipt.line_count,
      });
    } catch (error) {
      const message = messageOf(error);
      setOutcome({ kind: 'failed', message });
      captureEvent('error_surfaced', { surface: 'diagnostics.send', code: message });
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="settings-row">
      <div className="settings-row__text">
        <div className="settings-row__label">{t('settings.support.sendDiagnostics')}</div>
        <div className="settings-row__hint">{t('settings.support.sendDiagnosticsHint')}</div>
        {outcome.kind === 'sent' && (
          <p className="settings-row__result" role="status">
            {t('settings.support.diagnosticsTicket', {
              ticket: outcome.receipt.ticket_id,
              delivered: outcome.receipt.delivered,
            })}
          </p>
        )}
        {outcome.kind === 'failed' && (
          <p className="settings-row__error" role="alert">
            {outcome.message}
          </p>
        )}
      </div>
      <button type="button" className="settings-button" disabled={busy} onClick={() => void send()}>
        {busy ? t('settings.support.sendingDiagnostics') : t('settings.support.sendDiagnostics')}
      </button>
    </div>
  );
}

function FeedbackForm() {
  const t = useT();
  const headingId = useId();
  const [message, setMessage] = useState('');
  const [includeDiagnostics, setIncludeDiagnostics] = useState(false);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome<FeedbackReceipt>>(IDLE);
  const trimmed = message.trim();

  async function send() {
    setBusy(true);
    const sent = message;
    try {
      const receipt = await supportApi.sendFeedback(sent, includeDiagnostics);
      // Text typed while the send was on its way is a new report: keep it.
      setMessage((current) => (current === sent ? '' : current));
      setIncludeDiagnostics(false);
      setOutcome({ kind: 'sent', receipt });
      captureEvent('feedback_submitted', {
        ticket_id: receipt.ticket_id,
        delivered: receipt.delivered,
        message_length: trimmed.length,
        included_diagnostics: includeDiagnostics,
      });
    } catch (error) {
      const text = messageOf(error);
      setOutcome({ kind: 'failed', message: text });
      captureEvent('error_surfaced', { surface: 'feedback.send', code: text });
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="settings-feedback">
      <h3 id={headingId} className="settings-section__heading">
        {t('settings.support.sendFeedback')}
      </h3>
      <textarea
        className="settings-feedback__text"
        aria-labelledby={headingId}
        rows={4}
        placeholder={t('settings.support.feedbackPlaceholder')}
        value={message}
        onChange={(event) => setMessage(event.target.value)}
      />
      <label className="settings-row">
        <span className="settings-row__label">{t('settings.support.feedbackInclude')}</span>
        <input
          type="checkbox"
          checked={includeDiagnostics}
          onChange={(event) => setIncludeDiagnostics(event.target.checked)}
        />
      </label>
      <div className="settings-feedback__actions">
        {outcome.kind === 'sent' && (
          <p className="settings-row__result" role="status">
            {t('settings.support.feedbackTicket', { ticket: outcome.receipt.ticket_id })}
          </p>
        )}
        {outcome.kind === 'failed' && (
          <p className="settings-row__error" role="alert">
            {outcome.message}
          </p>
        )}
        <button
          type="button"
          className="settings-button settings-button--primary"
          disabled={busy || !trimmed}
          onClick={() => void send()}
        >
          {busy ? t('settings.support.sendingFeedback') : t('settings.support.sendFeedbackButton')}
        </button>
      </div>
    </div>
  );
}

export function SupportSection() {
  const t = useT();
  return (
    <section className="settings-section" aria-labelledby="settings-support-title">
      <header className="settings-section__header">
        <h2 id="settings-support-title" className="settings-section__title">
          {t('settingsView.sections.support')}
        </h2>
        <p className="settings-section__subtitle">{t('settingsView.support.subtitle')}</p>
      </header>
      <DiagnosticsRow />
      <FeedbackForm />
    </section>
  );
}
