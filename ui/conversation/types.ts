// The conversation's block list: one record per row of the thread view.
// Records are plain JSON; they are cached per thread exactly as they are.

import type { AgentInterrupt, TurnBudget } from '../api';

export type { AgentInterrupt, TurnBudget };

export interface UserBlock {
  kind: 'user';
  id: string;
  text: string;
}

export interface AssistantBlock {
  kind: 'assistant';
  id: string;
  text: string;
}

export type ShellPhase = 'pending' | 'running' | 'done' | 'error' | 'denied';

export interface ShellBlock {
  kind: 'shell';
  id: string;
  phase: ShellPhase;
  proposedCommand: string;
  finalCommand?: string;
  logLines: string[];
  preview?: string;
  exitCode?: number;
  denyReason?: string;
  /** Commands typed in the composer's terminal mode. */
  terminalMode?: boolean;
  ptySessionId?: string;
  /** The interrupt a proposed command waits on; the verdict answers it. */
  interruptId?: string;
}

export interface FileDiff {
  path: string;
  before: string;
  after: string;
}

export interface ToolBlock {
  kind: 'tool';
  id: string;
  name: string;
  status: 'running' | 'done';
  logLines: string[];
  argsPreview?: string;
  preview?: string;
  diff?: FileDiff;
}

/** The decision recorded on a phase-approval block. */
export type ApprovalVerdict =
  | { kind: 'approved' }
  | { kind: 'rejected'; feedback: string }
  | { kind: 'answered'; answer: string }
  /** Approved elsewhere; the agent has not been resumed yet. */
  | { kind: 'externally_approved' }
  | { kind: 'security_blocked'; reason: string }
  /** A newer request waits; the backend's words when it said so. */
  | { kind: 'superseded'; detail?: string }
  /** Someone decided the request first, elsewhere. */
  | { kind: 'decided_elsewhere'; detail: string };

/** Verdicts after which the card still has something to decide. */
export const isActionable = (verdict: ApprovalVerdict | undefined): boolean =>
  verdict === undefined || verdict.kind === 'externally_approved' || verdict.kind === 'security_blocked';

/**
 * A decision on a card while the backend has not taken it (`sending`), or
 * after it refused it (`failed`, with the reason to show). Lives with the
 * thread's session only; nothing of it is cached.
 */
export type CardDecision = { state: 'sending' } | { state: 'failed'; message: string };

/**
 * How a resume that carries a decision went: the backend took it (its reply
 * streams on), refused it or could not be reached (`error`), or the user
 * stopped it first.
 */
export type DecisionResume = { kind: 'accepted' } | { kind: 'refused'; error: unknown } | { kind: 'aborted' };

export interface PhaseApprovalBlock {
  kind: 'phase-approval';
  id: string;
  interrupt: AgentInterrupt;
  verdict?: ApprovalVerdict;
}

export type ChatBlock = UserBlock | AssistantBlock | ShellBlock | ToolBlock | PhaseApprovalBlock;

/** The one approval request whose outcome is polled. */
export interface PendingApprovalState {
  approvalId: string;
  blockId: string;
}

/** What the user decided about a proposed shell command; sent on as the resume value. */
export type ShellVerdict = { type: 'accept' } | { type: 'edit'; command_to_exe: string } | { type: 'ignore' };

export type ComposerMode = 'ai-agent' | 'terminal';

/** Shell-command interrupts carry an action request instead of a kind. */
export const isShellInterrupt = (interrupt: AgentInterrupt): boolean =>
  interrupt.action_request?.action === 'run_shell';
