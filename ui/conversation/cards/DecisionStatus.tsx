// The line under a card's buttons about its decision: on its way, or not
// taken, with the backend's reason (or that it could not be reached).

import { useT } from '../../i18n';
import type { CardDecision } from '../types';

export function DecisionStatus({ decision }: { decision: CardDecision | undefined }) {
  const t = useT();
  if (decision === undefined) return null;
  if (decision.state === 'sending') {
    return (
      <p className="decision-status decision-status--sending" role="status">
        {t('approval.decisionSending')}
      </p>
    );
  }
  return (
    <p className="decision-status decision-status--failed" role="alert">
      {decision.message}
    </p>
  );
}
