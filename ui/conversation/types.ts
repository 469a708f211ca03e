// The conversation's block list: one record per row of the thread view.
// Records are plain JSON; they are cached per thread exactly as they are.

import type { AgentInterrupt, TurnBudget } from '../api';
import type { ApprovalVerdict, ShellBlock } from '../shared';

export type { AgentInterrupt, TurnBudget };
export type { ApprovalVerdict, DecisionResume, PendingApprovalState, ShellBlock, ShellPhase } from '../shared';

export interface UserBlock {
  kind: 'user';
  id: string;
  text: string;
}

export interface AssistantBlock {
  kind: 'assistant';
  id: string;
  text: string;
  /** The user stopped the reply here: the text is cut. */
  stopped?: boolean;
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
  status: 'running' | 'done' | 'failed';
  logLines: string[];
  argsPreview?: string;
  preview?: string;
  diff?: FileDiff;
}

/** Verdicts after which the card still has something to decide. */
export const isActionable = (verdict: ApprovalVerdict | undefined): boolean =>
  verdict === undefined || verdict.kind === 'externally_approved' || verdict.kind === 'security_blocked';

/**
 * A decision on a card while the backend has not taken it (`sending`), or
 * after it refused it (`failed`, with the reason to show). Lives with the
 * thread's session only; nothing of it is cached.
 */
export type CardDecision = { state: 'sending' } | { state: 'failed'; message: string };

export interface PhaseApprovalBlock {
  kind: 'phase-approval';
  id: string;
  interrupt: AgentInterrupt;
  verdict?: ApprovalVerdict;
}

export type ChatBlock = UserBlock | AssistantBlock | ShellBlock | ToolBlock | PhaseApprovalBlock;

/** What the user decided about a proposed shell command; sent on as the resume value. */
export type ShellVerdict = { type: 'accept' } | { type: 'edit'; command_to_exe: string } | { type: 'ignore' };

export type ComposerMode = 'ai-agent' | 'terminal';

/**
 * Interrupts decided on a command block rather than a card: a shell command, or an MCP
 * server's tool call. They carry an action request instead of a kind.
 */
export const isShellInterrupt = (interrupt: AgentInterrupt): boolean =>
  interrupt.action_request?.action === 'run_shell' || isMcpInterrupt(interrupt);

export const isMcpInterrupt = (interrupt: AgentInterrupt): boolean => interrupt.action_request?.action === 'mcp_tool';
