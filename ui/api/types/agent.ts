// Bodies and answers of the agent endpoints.

import type { SecurityVerdict } from './gate';

export interface ChatRequest {
  thread_id: string;
  text: string;
  /** The project slug, or null outside a project. */
  project_id: string | null;
  /** Interface language code without region, e.g. "en". */
  language: string;
}

/** The decision itself, one form per kind of pending decision. */
export type ResumeAnswer =
  /** `role`: the role the user decides an approval in. */
  | { approved: true; role?: string }
  | { approved: false; feedback: string }
  | { text: string }
  | { type: 'accept' }
  | { type: 'edit'; command_to_exe: string }
  | { type: 'ignore' };

/** Which request a decision answers; the backend refuses it for any other. */
export interface DecisionIds {
  interrupt_id?: string;
  /** Only for approvals that have an approval request. */
  approval_id?: string;
}

/** What the paused agent is told: the decision and the interrupt it answers. */
export type ResumeValue = ResumeAnswer & DecisionIds;

export interface ResumeRequest {
  thread_id: string;
  resume_value: ResumeValue;
  project_id: string | null;
  language: string;
}

/** Token and cost counters of a conversation; kept whole, so unknown fields survive. */
export interface TurnBudget {
  input_tokens?: number;
  output_tokens?: number;
  cache_read_tokens?: number;
  cost_usd?: number;
  last_turn_input_tokens?: number;
  [field: string]: unknown;
}

/** The agent's request for a human decision. */
export interface AgentInterrupt {
  kind?: 'approval' | 'question';
  phase?: string;
  summary?: string;
  question?: string;
  placeholder?: string;
  approval_id?: string;
  /** The backend's identity of this one interrupt: two questions of one phase differ here. */
  interrupt_id?: string;
  required_role?: string;
  assignee_role?: string;
  artifact_paths?: string[];
  verdict?: SecurityVerdict;
  /** Present on shell-command interrupts (`action` "run_shell") and MCP tool calls (`action` "mcp_tool"). */
  action_request?: { action?: string; args?: { command_to_exe?: string; [field: string]: unknown } };
  command?: string;
  tool_call_id?: string;
  /** An MCP server's tool call that waits for the user: exactly what will be sent. */
  mcp?: { server?: string; tool?: string; arguments?: unknown; server_command?: string };
}

export interface HistoryMessage {
  /** "human"/"user" and "ai"/"assistant" are shown; other roles are skipped. */
  role: string;
  id?: string;
  /** Usually text; anything else is shown as its string form. */
  content: unknown;
}

/** A thread's live status: who answers it, what it cost, what waits, what happened last. */
export interface AgentStatus {
  thread_id: string;
  provider: { provider: string; model: string };
  tokens: { in: number; out: number; total: number; cache_read: number; cache_creation: number };
  cost_usd: number;
  turns: number;
  last_event?: string | null;
  gate?: { kind: string; summary?: string | null } | null;
  blocked: Array<{ tool: string; tool_id?: string | null; preview: string }>;
  /** Oldest first; `ts` in seconds since the epoch. */
  recent: Array<{ ts: number; event: string }>;
}

export interface HistoryAnswer {
  messages: HistoryMessage[];
  budget?: TurnBudget;
  interrupts?: AgentInterrupt[];
}
