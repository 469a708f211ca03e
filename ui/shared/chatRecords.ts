// The conversation's records that other subsystems read or write: the shell
// block a terminal-mode command becomes, and the decisions on approval cards.
// Records are plain JSON; they are cached per thread exactly as they are.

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
  /** The command was cut at its time limit. */
  timedOut?: boolean;
  denyReason?: string;
  /** Commands typed in the composer's terminal mode. */
  terminalMode?: boolean;
  ptySessionId?: string;
  /** The interrupt a proposed command waits on; the verdict answers it. */
  interruptId?: string;
  /** Set when the call goes to an MCP server's tool instead of the shell; it cannot be edited. */
  mcpCall?: McpCall;
}

/** A tool call to an MCP server, as the user is asked to allow it. */
export interface McpCall {
  server: string;
  tool: string;
  /** The arguments as JSON text, exactly as they will be sent. */
  arguments: string;
  /** How the server is started (or its address), so the user sees what runs. */
  serverCommand?: string;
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

/**
 * How a resume that carries a decision went: the backend took it (its reply
 * streams on), refused it or could not be reached (`error`), or the user
 * stopped it first.
 */
export type DecisionResume = { kind: 'accepted' } | { kind: 'refused'; error: unknown } | { kind: 'aborted' };

/** The one approval request whose outcome is polled. */
export interface PendingApprovalState {
  approvalId: string;
  blockId: string;
}
