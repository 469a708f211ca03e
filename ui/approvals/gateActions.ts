// What the conversation does when the user decides on an approval card: the
// agent is resumed with the decision, and for the pipeline's gated phases the
// decision is first recorded with the orchestrator, which may refuse it while
// the security gate is blocked.

import { GateBlockedError, orchestratorApi, type GateApprovalAnswer, type GateApprovalOptions, type ResumeValue } from '../api';
import { t } from '../i18n';
import { captureEvent } from '../telemetry';
import type { ApprovalVerdict, PhaseApprovalBlock } from '../conversation/types';
import { approvalRole, isGatedPhase, overrideRole, securityFixPrompt, trackerSummary } from './gateRules';

/** The part of a thread's session that decisions act on. */
export interface DecisionTarget {
  setVerdict(blockId: string, verdict: ApprovalVerdict): void;
  removeApproval(blockId: string): void;
  note(text: string): void;
  resume(value: ResumeValue): Promise<unknown>;
}

export interface GateActionContext {
  target: DecisionTarget;
  slug: string | null;
  /** Whether the pane still shows the thread the decision was made on. */
  isCurrent: () => boolean;
  /** Keys of decisions whose request is still open, shared by the pane's cards. */
  inFlight: Set<string>;
  approveGate?: (slug: string, gate: string, options: GateApprovalOptions) => Promise<GateApprovalAnswer>;
}

export interface GateActions {
  onApprove(block: PhaseApprovalBlock): Promise<void>;
  onReject(block: PhaseApprovalBlock, feedback: string): void;
  onAnswer(block: PhaseApprovalBlock, answer: string): void;
  onOverride(block: PhaseApprovalBlock, justification: string): Promise<void>;
  onFix(block: PhaseApprovalBlock): void;
}

const APPROVED: ApprovalVerdict = { kind: 'approved' };
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function gateActions(context: GateActionContext): GateActions {
  const { target, slug, isCurrent, inFlight } = context;
  const approveGate = context.approveGate ?? ((s, gate, options) => orchestratorApi.approveGate(s, gate, options));

  const approveAndResume = (block: PhaseApprovalBlock) => {
    target.setVerdict(block.id, APPROVED);
    void target.resume({ approved: true });
  };

  // Runs `request` once per key at a time; the outcome is applied only while the
  // pane still shows the thread it was started on.
  async function guarded<T>(
    key: string,
    request: () => Promise<T>,
    done: (answer: T) => void,
    failed: (error: unknown) => void,
  ): Promise<void> {
    if (inFlight.has(key)) return;
    inFlight.add(key);
    try {
      let answer: T;
      try {
        answer = await request();
      } catch (error) {
        if (isCurrent()) failed(error);
        return;
      }
      if (isCurrent()) done(answer);
    } finally {
      inFlight.delete(key);
    }
  }

  return {
    async onApprove(block) {
      const { interrupt } = block;
      const phase = interrupt.phase;
      if (block.verdict?.kind === 'externally_approved' || !slug || !isGatedPhase(phase)) {
        approveAndResume(block);
        return;
      }
      await guarded(
        block.id,
        () => approveGate(slug, phase, { role: approvalRole(interrupt) }),
        (answer) => {
          target.setVerdict(block.id, APPROVED);
          if (answer?.tracker_push) target.note(trackerSummary(answer.tracker_push));
          void target.resume({ approved: true });
        },
        (error) => {
          if (error instanceof GateBlockedError) {
            target.setVerdict(block.id, { kind: 'security_blocked', reason: error.reason });
            return;
          }
          target.setVerdict(block.id, APPROVED);
          target.note(t('approval.orchestratorRejected', { message: messageOf(error) }));
          void target.resume({ approved: true });
        },
      );
    },

    onReject(block, feedback) {
      target.setVerdict(block.id, { kind: 'rejected', feedback });
      captureEvent('gate_rejected', { slug, phase: block.interrupt.phase ?? null, has_feedback: feedback !== '' });
      void target.resume({ approved: false, feedback });
    },

    onAnswer(block, answer) {
      target.setVerdict(block.id, { kind: 'answered', answer });
      void target.resume({ text: answer });
    },

    async onOverride(block, justification) {
      if (!slug) return;
      const { interrupt } = block;
      await guarded(
        `override:${block.id}`,
        () =>
          approveGate(slug, interrupt.phase ?? 'security', {
            role: overrideRole(interrupt),
            decision: 'override',
            notes: justification,
          }),
        () => {
          target.setVerdict(block.id, APPROVED);
          captureEvent('gate_overridden', { slug, phase: interrupt.phase ?? null });
          void target.resume({ approved: true });
        },
        (error) => target.note(t('approval.overrideFailed', { message: messageOf(error) })),
      );
    },

    onFix(block) {
      if (!slug) return;
      target.removeApproval(block.id);
      target.note(`🔧 ${t('approval.remediating')}`);
      captureEvent('gate_fix_requested', { slug, phase: block.interrupt.phase ?? null });
      void target.resume({ approved: false, feedback: securityFixPrompt });
    },
  };
}
