// Security: the CVE gate before shipping. A change shows at once and is
// saved at once; a refusal puts the previous values back.

import { useEffect, useRef, useState } from 'react';
import type { SecurityGateSettings, SecurityGateUpdate } from '../../api';
import { defaultSecurityGateClient } from '../agentSettingsClient';
import { SectionHeader } from '../parts';
import { applyGateReply, GATE_DEFAULTS, lastChange, readGate, SEVERITIES, type GateValues } from '../securityGate';
import type { SectionProps } from './sectionProps';
import { messageOf } from '../../shared';

const GATE_TEXT =
  'Block advancing past the security phase unless a CVE scan passes — or an audited override is recorded. Off by default; takes effect immediately (no restart).';

const formatTime = (iso: string) => {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleString();
};

export default function SecuritySection({ securityGate = defaultSecurityGateClient }: SectionProps) {
  const [values, setValues] = useState<GateValues>(GATE_DEFAULTS);
  const [loaded, setLoaded] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [changed, setChanged] = useState<string | null>(null);
  // Read synchronously by the handlers: a second change in the same tick must see the first.
  const savingNow = useRef(false);
  const shown = useRef(values);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    const controller = new AbortController();
    securityGate.read(controller.signal).then(
      (answer) => {
        show(readGate(answer));
        setChanged(lastChange(answer, formatTime));
        setLoaded(true);
      },
      (err: unknown) => {
        if (controller.signal.aborted) return;
        setError(messageOf(err));
        setLoaded(true);
      },
    );
    return () => {
      open.current = false;
      controller.abort();
    };
  }, [securityGate]);

  function show(next: GateValues) {
    shown.current = next;
    setValues(next);
  }

  const change = (patch: Partial<GateValues>) => {
    if (savingNow.current) return;
    const previous = shown.current;
    const next = { ...previous, ...patch };
    show(next);
    setError(null);
    savingNow.current = true;
    setSaving(true);
    const update: SecurityGateUpdate = { enabled: next.enabled, severity: next.severity };
    if ('codeScan' in patch) update.code_scan = next.codeScan;
    securityGate.save(update).then(
      (reply: SecurityGateSettings) => {
        savingNow.current = false;
        if (!open.current) return;
        show(applyGateReply(shown.current, reply ?? {}));
        if (reply?.changed_by !== undefined) setChanged(lastChange(reply, formatTime));
        setSaving(false);
      },
      (err: unknown) => {
        savingNow.current = false;
        if (!open.current) return;
        show(previous);
        setError(messageOf(err));
        setSaving(false);
      },
    );
  };

  return (
    <section className="settings-section">
      <SectionHeader
        title="Security"
        subtitle="Block shipping past the security phase unless a CVE scan passes — or an audited override is recorded. Off by default; takes effect immediately (no restart)."
      />
      <div className="settings-rows">
        <label className="settings-toggle-row">
          <span className="settings-toggle-row__text">
            <span className="settings-field__label">CVE security gate</span>
            <span className="settings-field__hint">{GATE_TEXT}</span>
          </span>
          <input
            type="checkbox"
            className="settings-check"
            checked={values.enabled}
            disabled={!loaded || saving}
            onChange={(event) => change({ enabled: event.target.checked })}
          />
        </label>
        {values.enabled && (
          <>
            <label className="settings-toggle-row">
              <span className="settings-toggle-row__text">
                <span className="settings-field__label">Severity floor</span>
                <span className="settings-field__hint">
                  Block on findings at or above this level (an audited override always passes).
                </span>
              </span>
              <select
                className="settings-input settings-input--narrow"
                value={values.severity}
                disabled={saving}
                onChange={(event) => change({ severity: event.target.value })}
              >
                {SEVERITIES.map((severity) => (
                  <option key={severity} value={severity}>
                    {severity}
                  </option>
                ))}
              </select>
            </label>
            <label className="settings-toggle-row">
              <span className="settings-toggle-row__text">
                <span className="settings-field__label">Scan first-party code (AI)</span>
                <span className="settings-field__hint">
                  Also review the code the agent wrote — injection, broken auth, secret exposure, crypto misuse — with
                  adversarial verification. Blocks alongside the CVE scan.
                </span>
              </span>
              <input
                type="checkbox"
                className="settings-check"
                checked={values.codeScan}
                disabled={saving}
                onChange={(event) => change({ codeScan: event.target.checked })}
              />
            </label>
          </>
        )}
        {error && (
          <p className="settings-error settings-rows__alert" role="alert">
            {error}
          </p>
        )}
        {changed && <p className="settings-note">{changed}</p>}
      </div>
    </section>
  );
}
