// An approval or question as a read-only card: its summary or question and
// the recorded decision.

import { memo } from 'react';
import { MarkdownView } from '../markdown/MarkdownView';
import type { ApprovalVerdict, PhaseApprovalBlock } from '../types';

function verdictText(verdict: ApprovalVerdict): string {
  switch (verdict.kind) {
    case 'approved':
      return 'Approved';
    case 'rejected':
      return verdict.feedback ? `Changes requested: ${verdict.feedback}` : 'Changes requested';
    case 'answered':
      return verdict.answer;
    case 'externally_approved':
      return 'Approved — ready to continue';
    case 'security_blocked':
      return `Security gate blocked: ${verdict.reason}`;
  }
}

export const PhaseApprovalPlaceholder = memo(function PhaseApprovalPlaceholder({
  block,
  slug,
}: {
  block: PhaseApprovalBlock;
  slug: string | null;
}) {
  const { interrupt, verdict } = block;
  const question = interrupt.kind === 'question';
  const title = question ? 'Question' : `Approval${interrupt.phase ? ` · ${interrupt.phase}` : ''}`;
  const text = (question ? interrupt.question : interrupt.summary) ?? '';
  return (
    <div className="approval-card" data-testid="phase-approval">
      <p className="approval-card__title">{title}</p>
      {text && <MarkdownView slug={slug}>{text}</MarkdownView>}
      {verdict && <p className="approval-card__verdict">{verdictText(verdict)}</p>}
    </div>
  );
});
