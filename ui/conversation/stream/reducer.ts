// How the events of a reply stream change the conversation. The block list is
// never changed in place, and an updated block replaces its old self at the
// same position so that untouched blocks keep their identity. The one
// exception is a block's log, which only grows (see `appendLine`).

import { randomId, type IdSource } from '../../shared';
import { type McpCall, type PendingApprovalState, type ShellBlock } from '../../shared';
import { isActionable, isMcpInterrupt, isShellInterrupt, type AgentInterrupt, type AssistantBlock, type ChatBlock, type PhaseApprovalBlock, type ToolBlock, type TurnBudget } from '../types';
import { appendLine } from '../logs/logLines';
import { extractPreview } from './preview';
import type { StreamEvent } from './parseEventStream';

export interface ConversationState {
  blocks: readonly ChatBlock[];
  budget: TurnBudget | null;
  /** The latest interrupt not yet answered. */
  interrupt: AgentInterrupt | null;
  pendingApproval: PendingApprovalState | null;
}

/** What one reply stream remembers between its events. */
export interface StreamState {
  /** The assistant block that tokens grow, if any. */
  openAssistantId: string | null;
  /** Argument text so far, per tool key. */
  args: Readonly<Record<string, string>>;
}

export interface StepResult {
  state: ConversationState;
  stream: StreamState;
  /** A tool finished: files and artifacts may have changed. */
  artifactChanged: boolean;
  /** "done" arrived: the stream is over. */
  done: boolean;
}

export const EMPTY_CONVERSATION: ConversationState = { blocks: [], budget: null, interrupt: null, pendingApproval: null };
export const NEW_STREAM: StreamState = { openAssistantId: null, args: {} };

export const SHELL_TOOL = 'run_shell';
/** MCP servers' tools reach the agent under this prefix; each call is decided like a command. */
const MCP_TOOL_PREFIX = 'mcp__';
const isMcpTool = (tool: unknown) => typeof tool === 'string' && tool.startsWith(MCP_TOOL_PREFIX);
const WARNING = '⚠ ';
const LEADING_EMPTY_LIST = /^\s*\[\]\s*/;

type Data = Record<string, unknown>;

const asRecord = (value: unknown): Data =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Data) : {};
const asString = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const nonEmpty = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);

/** The warning block text for a failure message. */
export const warningText = (message: string) => WARNING + message;

function indexOfBlock(blocks: readonly ChatBlock[], kind: ChatBlock['kind'], id: string): number {
  // Updates nearly always concern the newest blocks.
  for (let i = blocks.length - 1; i >= 0; i--) {
    const block = blocks[i]!;
    if (block.kind === kind && block.id === id) return i;
  }
  return -1;
}

function replaceAt(blocks: readonly ChatBlock[], index: number, block: ChatBlock): ChatBlock[] {
  const next = blocks.slice();
  next[index] = block;
  return next;
}

/** Updates the block of `kind` and `id`, creating it (at the end) when missing. */
function upsert<B extends ChatBlock>(
  blocks: readonly ChatBlock[],
  kind: B['kind'],
  id: string,
  create: () => B,
  update: (block: B) => B,
): ChatBlock[] {
  const index = indexOfBlock(blocks, kind, id);
  if (index === -1) return [...blocks, update(create())];
  return replaceAt(blocks, index, update(blocks[index] as B));
}

/** Applies `update` to an existing block of `kind` and `id`; the list is unchanged when there is none. */
export function updateBlock<B extends ChatBlock>(
  blocks: readonly ChatBlock[],
  kind: B['kind'],
  id: string,
  update: (block: B) => B,
): readonly ChatBlock[] {
  const index = indexOfBlock(blocks, kind, id);
  return index === -1 ? blocks : replaceAt(blocks, index, update(blocks[index] as B));
}

const newShell = (id: string): ShellBlock => ({ kind: 'shell', id, phase: 'pending', proposedCommand: '', logLines: [] });
const newTool = (id: string, name: string): ToolBlock => ({ kind: 'tool', id, name, status: 'running', logLines: [] });

/** Tool events are keyed by `tool_id`, else by the tool's name. */
const toolKey = (data: Data) => nonEmpty(data.tool_id) ?? String(data.tool ?? '');

function appendAssistant(blocks: readonly ChatBlock[], text: string, newId: IdSource): ChatBlock[] {
  return [...blocks, { kind: 'assistant', id: newId(), text }];
}

function applyToken(state: ConversationState, stream: StreamState, data: Data, newId: IdSource) {
  const text = asString(data.text);
  if (data.node === 'summarize' || !text) return { state, stream };
  if (stream.openAssistantId !== null) {
    const id = stream.openAssistantId;
    const blocks = updateBlock<AssistantBlock>(state.blocks, 'assistant', id, (block) => ({
      ...block,
      text: block.text + text,
    }));
    return { state: { ...state, blocks }, stream };
  }
  const rest = text.replace(LEADING_EMPTY_LIST, '');
  if (!rest) return { state, stream };
  const id = newId();
  return {
    state: { ...state, blocks: [...state.blocks, { kind: 'assistant' as const, id, text: rest }] },
    stream: { ...stream, openAssistantId: id },
  };
}

function applyToolCall(state: ConversationState, stream: StreamState, data: Data): { state: ConversationState; stream: StreamState } {
  const key = toolKey(data);
  const tool = String(data.tool ?? '');
  const delta = nonEmpty(data.args_delta);
  const args = delta ? { ...stream.args, [key]: (stream.args[key] ?? '') + delta } : stream.args;
  const preview = extractPreview(args[key] ?? '');
  let blocks = state.blocks;
  if (isMcpTool(tool)) {
    // The interrupt that follows draws the call, with what will be sent.
  } else if (tool === SHELL_TOOL) {
    if (preview !== null) {
      // The first preview sticks: later deltas only complete what is already shown.
      blocks = upsert<ShellBlock>(blocks, 'shell', key, () => newShell(key), (block) =>
        block.proposedCommand ? block : { ...block, proposedCommand: preview },
      );
    }
  } else {
    blocks = upsert<ToolBlock>(blocks, 'tool', key, () => newTool(key, tool), (block) => ({
      ...block,
      ...(preview !== null ? { argsPreview: preview } : {}),
      status: 'running',
    }));
  }
  return { state: { ...state, blocks }, stream: { args, openAssistantId: null } };
}

function applyToolLog(state: ConversationState, data: Data): ConversationState {
  const key = toolKey(data);
  const text = asString(data.text);
  const lines = (existing: string[]) => (text === undefined ? existing : appendLine(existing, text));
  const blocks =
    data.tool === SHELL_TOOL || isMcpTool(data.tool)
      ? upsert<ShellBlock>(state.blocks, 'shell', key, () => newShell(key), (block) => ({
          ...block,
          logLines: lines(block.logLines),
          phase: block.phase === 'pending' ? 'running' : block.phase,
        }))
      : upsert<ToolBlock>(state.blocks, 'tool', key, () => newTool(key, String(data.tool ?? '')), (block) => ({
          ...block,
          logLines: lines(block.logLines),
        }));
  return { ...state, blocks };
}

/** A blocked command's preview is a JSON object with `blocked` true and maybe a `reason`. */
function blockedReason(preview: unknown): { blocked: boolean; reason?: string } {
  if (typeof preview !== 'string') return { blocked: false };
  try {
    const parsed = asRecord(JSON.parse(preview));
    return parsed.blocked === true ? { blocked: true, reason: asString(parsed.reason) } : { blocked: false };
  } catch {
    return { blocked: false };
  }
}

/** The line the backend adds to a command's output when its time limit cut it. */
const TIME_LIMIT_NOTE = /^\[stopped after \d+ s: time limit\]$/;

function cutAtTimeLimit(data: Data, logLines: readonly string[]): boolean {
  if (data.timed_out === true) return true;
  for (let i = logLines.length - 1; i >= 0; i--) {
    const line = logLines[i]!.trim();
    if (line !== '') return TIME_LIMIT_NOTE.test(line);
  }
  return false;
}

export function shellResult(block: ShellBlock, data: Data): ShellBlock {
  const tail = nonEmpty(data.tail);
  const logLines = block.logLines.length > 0 ? block.logLines : tail !== undefined ? tail.split('\n') : block.logLines;
  const exitCode = typeof data.exit_code === 'number' ? data.exit_code : block.exitCode;
  const finalCommand = nonEmpty(data.command) ?? (block.finalCommand || undefined) ?? block.proposedCommand;
  const { blocked, reason } = blockedReason(data.preview);
  const failed = (typeof exitCode === 'number' && exitCode !== 0) || data.is_error === true;
  const next: ShellBlock = {
    ...block,
    logLines,
    finalCommand,
    proposedCommand: block.proposedCommand || finalCommand,
    phase: blocked ? 'denied' : failed ? 'error' : 'done',
  };
  if (exitCode !== undefined) next.exitCode = exitCode;
  if (!blocked && cutAtTimeLimit(data, logLines)) next.timedOut = true;
  if (typeof data.preview === 'string') next.preview = data.preview;
  if (blocked && reason !== undefined) next.denyReason = reason;
  return next;
}

/** A failed call says so with `ok` false or an `error`; older answers only start their preview with "Error: ". */
export function toolFailed(data: Data): boolean {
  if (data.ok === false || (typeof data.error === 'string' && data.error !== '')) return true;
  return typeof data.preview === 'string' && data.preview.startsWith('Error: ');
}

function applyToolResult(state: ConversationState, data: Data): ConversationState {
  const key = toolKey(data);
  if (data.tool === SHELL_TOOL || isMcpTool(data.tool)) {
    return { ...state, blocks: upsert<ShellBlock>(state.blocks, 'shell', key, () => newShell(key), (block) => shellResult(block, data)) };
  }
  const { diff_path: path, diff_before: before, diff_after: after } = data;
  const blocks = upsert<ToolBlock>(state.blocks, 'tool', key, () => newTool(key, String(data.tool ?? '')), (block) => {
    const next: ToolBlock = { ...block, status: toolFailed(data) ? 'failed' : 'done' };
    const preview = asString(data.preview);
    if (preview === undefined) delete next.preview;
    else next.preview = preview;
    if (typeof path === 'string' && typeof before === 'string' && typeof after === 'string') {
      next.diff = { path, before, after };
    }
    return next;
  });
  return { ...state, blocks };
}

/** The card an interrupt belongs to, when the list already shows it. */
export function cardOf(blocks: readonly ChatBlock[], interrupt: AgentInterrupt): PhaseApprovalBlock | undefined {
  const approvalId = nonEmpty(interrupt.approval_id);
  const interruptId = nonEmpty(interrupt.interrupt_id);
  const cards = blocks.filter((block): block is PhaseApprovalBlock => block.kind === 'phase-approval');
  // The same interrupt again (the history repeats what the stream showed), or the
  // same request raised again while its card still waits; without any identity, the phase.
  if (interruptId !== undefined) {
    return (
      cards.find((card) => card.interrupt.interrupt_id === interruptId) ??
      (approvalId !== undefined ? cards.find((card) => card.interrupt.approval_id === approvalId && isActionable(card.verdict)) : undefined)
    );
  }
  if (approvalId !== undefined) return cards.find((card) => card.interrupt.approval_id === approvalId);
  return interrupt.phase !== undefined ? cards.find((card) => card.interrupt.phase === interrupt.phase) : undefined;
}

/** Every card still waiting for a decision, except `keep`'s, now answers nothing: a newer request waits. */
function supersedeOthers(blocks: readonly ChatBlock[], keep: string | null): readonly ChatBlock[] {
  let next: ChatBlock[] | null = null;
  blocks.forEach((block, index) => {
    if (block.kind !== 'phase-approval' || block.id === keep || !isActionable(block.verdict)) return;
    next ??= blocks.slice();
    next[index] = { ...block, verdict: { kind: 'superseded' } };
  });
  return next ?? blocks;
}

/** The MCP call an interrupt asks about, with its arguments as the JSON text that will be sent. */
function mcpCallOf(interrupt: AgentInterrupt): McpCall | undefined {
  if (!isMcpInterrupt(interrupt)) return undefined;
  const call = asRecord(interrupt.mcp);
  const args = asRecord(interrupt.action_request?.args);
  const server = asString(call.server) ?? asString(args.server) ?? '';
  const tool = asString(call.tool) ?? asString(args.tool) ?? '';
  const shown: McpCall = { server, tool, arguments: JSON.stringify(call.arguments ?? args.arguments ?? {}, null, 2) };
  const serverCommand = asString(call.server_command);
  if (serverCommand !== undefined) shown.serverCommand = serverCommand;
  return shown;
}

/**
 * An interrupt from the stream or the history: a pending shell command or an
 * approval card. It is the one open request from now on, so every other card
 * still waiting is marked superseded and its request is no longer followed.
 */
export function applyInterrupt(state: ConversationState, interrupt: AgentInterrupt, newId: IdSource = randomId): ConversationState {
  let blocks = state.blocks;
  let cardId: string | null = null;
  if (isShellInterrupt(interrupt)) {
    const blockId = nonEmpty(interrupt.tool_call_id) ?? newId();
    const proposed = nonEmpty(interrupt.action_request?.args?.command_to_exe) ?? nonEmpty(interrupt.command) ?? '';
    const interruptId = nonEmpty(interrupt.interrupt_id);
    const call = mcpCallOf(interrupt);
    blocks = upsert<ShellBlock>(blocks, 'shell', blockId, () => newShell(blockId), (block) => {
      const next: ShellBlock = { ...block, phase: 'pending', proposedCommand: block.proposedCommand || proposed };
      if (interruptId !== undefined) next.interruptId = interruptId;
      if (call) next.mcpCall = call;
      return next;
    });
  } else {
    const existing = cardOf(blocks, interrupt);
    if (existing) {
      cardId = existing.id;
      // A card still waiting answers the interrupt as the backend names it now.
      if (isActionable(existing.verdict) && existing.interrupt !== interrupt) {
        blocks = replaceAt(blocks, blocks.indexOf(existing), { ...existing, interrupt });
      }
    } else {
      const approvalId = nonEmpty(interrupt.approval_id);
      const taken = (id: string) => blocks.some((block) => block.kind === 'phase-approval' && block.id === id);
      cardId = approvalId !== undefined && !taken(approvalId) ? approvalId : (nonEmpty(interrupt.interrupt_id) ?? approvalId ?? newId());
      if (taken(cardId)) cardId = newId();
      blocks = [...blocks, { kind: 'phase-approval', id: cardId, interrupt }];
    }
  }
  blocks = supersedeOthers(blocks, cardId);
  const approvalId = nonEmpty(interrupt.approval_id);
  const followed = state.pendingApproval;
  const stillWaits = (blockId: string) =>
    blocks.some((block) => block.kind === 'phase-approval' && block.id === blockId && isActionable(block.verdict));
  return {
    ...state,
    blocks,
    interrupt,
    pendingApproval:
      approvalId !== undefined && cardId !== null
        ? { approvalId, blockId: cardId }
        : followed !== null && stillWaits(followed.blockId)
          ? followed
          : null,
  };
}

/** Marks the cards still waiting as superseded: the backend says nothing waits on this thread now. */
export function supersedeWaiting(state: ConversationState): ConversationState {
  const blocks = supersedeOthers(state.blocks, null);
  return blocks === state.blocks ? state : { ...state, blocks, interrupt: null, pendingApproval: null };
}

/** Applies one stream event. Unknown events change nothing. */
export function applyStreamEvent(
  state: ConversationState,
  stream: StreamState,
  event: StreamEvent,
  newId: IdSource = randomId,
): StepResult {
  const data = asRecord(event.data);
  const result: StepResult = { state, stream, artifactChanged: false, done: false };
  switch (event.event) {
    case 'token':
      return { ...result, ...applyToken(state, stream, data, newId) };
    case 'tool_call':
      return { ...result, ...applyToolCall(state, stream, data) };
    case 'tool_log':
      return { ...result, state: applyToolLog(state, data) };
    case 'tool_result':
      return { ...result, state: applyToolResult(state, data), artifactChanged: true };
    case 'interrupt':
      return {
        ...result,
        state: applyInterrupt(state, data as AgentInterrupt, newId),
        stream: { ...stream, openAssistantId: null },
      };
    case 'budget':
      return { ...result, state: { ...state, budget: data as TurnBudget } };
    case 'error':
      return {
        ...result,
        state: { ...state, blocks: appendAssistant(state.blocks, warningText(String(data.message ?? '')), newId) },
        stream: { ...stream, openAssistantId: null },
      };
    case 'done':
      return { ...result, done: true };
    default:
      return result;
  }
}
