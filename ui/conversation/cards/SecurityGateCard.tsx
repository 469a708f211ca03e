// The security gate when it blocks: what the scan found and, for architects,
// the two ways on: let the agent fix and re-scan, or record an override.

import { FileCode, Package, ShieldAlert, ShieldOff, Wrench } from 'lucide-react';
import { useState } from 'react';
import type { FindingCounts, SecurityVerdict } from '../../api';
import { useT } from '../../i18n';
import type { CardDecision } from '../types';
import { DecisionStatus } from './DecisionStatus';
import { FeedbackForm } from './FeedbackForm';
import { FindingsList } from './FindingsList';

export interface SecurityGateCardProps {
  /** Absent when only the reason of a refused approval is known. */
  verdict: SecurityVerdict | null;
  reason?: string;
  phase?: string;
  isArchitect: boolean;
  /** A fix or override on its way, or refused. */
  decision?: CardDecision;
  onFix: () => void;
  onOverride: (justification: string) => void;
}

const shortCounts = (counts: Partial<FindingCounts> | undefined) =>
  `${counts?.critical ?? 0}C · ${counts?.high ?? 0}H · ${counts?.medium ?? 0}M · ${counts?.low ?? 0}L`;

export function SecurityGateCard({ verdict, reason, phase, isArchitect, decision, onFix, onOverride }: SecurityGateCardProps) {
  const t = useT();
  const [overriding, setOverriding] = useState(false);
  const findings = verdict?.findings;
  const text = reason ?? verdict?.reason;
  const sending = decision?.state === 'sending';
  return (
    <div className="approval-card approval-card--blocked" data-testid="security-gate-blocked" aria-busy={sending || undefined}>
      <p className="approval-card__title approval-card__title--blocked">
        <ShieldAlert size={15} aria-hidden="true" />
        {t('approval.securityBlocked')}
        {phase ? ` · ${phase}` : ''}
      </p>
      {findings ? (
        <p className="security-counts">
          <strong>{findings.total}</strong> {t('approval.vulnerabilities')} — {findings.critical} {t('approval.critical')} ·{' '}
          {findings.high} {t('approval.high')} · {findings.medium} {t('approval.medium')} · {findings.low} {t('approval.low')}
          {typeof verdict?.risk_score === 'number' && ` · ${t('approval.riskScore')} ${verdict.risk_score}/100`}
        </p>
      ) : (
        text && <p className="security-reason">{text}</p>
      )}
      {verdict?.code && (
        <div className="security-detectors">
          <p>
            <Package size={13} aria-hidden="true" /> {t('approval.dependencies')}:{' '}
            <strong>{verdict.dependencies?.findings?.total ?? 0}</strong>
            {verdict.dependencies && ` — ${shortCounts(verdict.dependencies.findings)}`}
          </p>
          <p>
            <FileCode size={13} aria-hidden="true" /> {t('approval.code')}: <strong>{verdict.code.findings?.total ?? 0}</strong>
            {` — ${shortCounts(verdict.code.findings)}`}
          </p>
        </div>
      )}
      {verdict && <FindingsList verdict={verdict} />}
      {isArchitect ? (
        overriding ? (
          <FeedbackForm
            placeholder={t('approval.overrideJustificationPlaceholder')}
            confirmLabel={t('approval.overrideConfirm')}
            disabled={sending}
            onConfirm={onOverride}
            onCancel={() => setOverriding(false)}
          />
        ) : (
          <div className="card-actions">
            <button type="button" className="button button--primary" disabled={sending} onClick={onFix}>
              <Wrench size={14} aria-hidden="true" />
              {t('approval.fixAndRescan')}
            </button>
            <button type="button" className="button button--danger" disabled={sending} onClick={() => setOverriding(true)}>
              <ShieldOff size={14} aria-hidden="true" />
              {t('approval.overrideApprove')}
            </button>
          </div>
        )
      ) : (
        <p className="approval-card__waiting">{t('approval.waitingForRole', { role: 'architect' })}</p>
      )}
      <DecisionStatus decision={decision} />
    </div>
  );
}
