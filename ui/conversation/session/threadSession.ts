// A thread's live conversation, kept outside React: its blocks, the reply
// stream in progress and what that stream has set. The pane subscribes while
// it shows the thread. A stream goes on applying its events (and caching
// them) while the pane is away, so nothing that arrives is lost, and a pane
// that comes back finds the stream still running.

import { agentApi, type AgentInterrupt, type DecisionIds, type HistoryMessage, type ResumeAnswer, type ResumeValue } from '../../api';
import { refusalText } from '../../approvals';
import { replyLanguage } from '../../i18n';
import { messageOf, randomId } from '../../shared';
import { blockCache as defaultCache, type BlockCache, loadBlocks } from '../stream/blockCache';
import { historyBlocks } from '../stream/history';
import { readEventStream } from '../stream/parseEventStream';
import { blocksBeforeReply, endedReplyBlocks } from '../stream/reattach';
import {
  applyInterrupt,
  applyStreamEvent,
  EMPTY_CONVERSATION,
  NEW_STREAM,
  supersedeWaiting,
  updateBlock,
  warningText,
  type ConversationState,
} from '../stream/reducer';
import { type ApprovalVerdict, type DecisionResume, type PendingApprovalState, type ShellBlock } from '../../shared';
import { isActionable, type CardDecision, type ChatBlock, type PhaseApprovalBlock, type ShellVerdict } from '../types';
import { liveSessions, sessionKey } from './liveSessions';
import { pageLeaving } from './pageLeaving';
import { clearRunMark, readRunMark, writeRunMark, type RunMark } from './runMark';

/**
 * How a send or resume ended: the backend answered with a stream (whatever
 * came of it), the request failed before that, or the user stopped it.
 */
export type RunOutcome = 'delivered' | 'not-delivered' | 'aborted';

export interface SessionSnapshot extends ConversationState {
  busy: boolean;
  /** Decisions on cards (by block id) on their way, or refused; never cached. */
  decisions: Readonly<Record<string, CardDecision>>;
}

const NO_DECISIONS: Readonly<Record<string, CardDecision>> = {};

interface RunOptions {
  /** Runs once the backend has answered with a stream, before any event is applied. */
  accepted?: () => void;
  /** A request that fails before the stream is noted in the thread; otherwise its error is handed back. */
  noteRefusal?: boolean;
  /** What the reply answers, kept with where it starts so that a reloaded page can take it up. */
  kind: RunMark['kind'];
  /** For a followed run: the blocks before its reply, from the "attached" event's data. */
  attached?: (data: unknown) => ChatBlock[] | null;
}


/** The ids that tie a decision to the interrupt a block shows. */
function decisionIds(block: ChatBlock | undefined): DecisionIds {
  const ids: DecisionIds = {};
  if (block?.kind === 'phase-approval') {
    if (block.interrupt.interrupt_id) ids.interrupt_id = block.interrupt.interrupt_id;
    if (block.interrupt.approval_id) ids.approval_id = block.interrupt.approval_id;
  } else if (block?.kind === 'shell' && block.interruptId) {
    ids.interrupt_id = block.interruptId;
  }
  return ids;
}

const sameInterrupt = (a: AgentInterrupt, b: AgentInterrupt) => a === b || (!!a.interrupt_id && a.interrupt_id === b.interrupt_id);

function undecidedApproval(blocks: readonly ChatBlock[]): PendingApprovalState | null {
  for (const block of blocks) {
    if (block.kind === 'phase-approval' && block.verdict === undefined && block.interrupt.approval_id) {
      return { approvalId: block.interrupt.approval_id, blockId: block.id };
    }
  }
  return null;
}

export class ThreadSession {
  private snapshot: SessionSnapshot = { ...EMPTY_CONVERSATION, busy: false, decisions: NO_DECISIONS };
  private readonly listeners = new Set<() => void>();
  private controller: AbortController | null = null;
  /** The run the user stopped, so that its end marks the cut. */
  private stoppedByUser: AbortController | null = null;
  private history: AbortController | null = null;
  private viewers = 0;
  /** Counts sends and resumes, so that a history answer can tell whether one started since it was asked for. */
  private runs = 0;
  /** Called when a tool finished; kept after the pane leaves so the rail still refreshes. */
  onArtifactChange: () => void = () => {};

  constructor(
    readonly threadId: string,
    readonly slug: string | null,
    private readonly cache: BlockCache,
    private readonly registry: { active(session: ThreadSession): void; idle(session: ThreadSession): void },
  ) {}

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getSnapshot = (): SessionSnapshot => this.snapshot;

  get streaming(): boolean {
    return this.controller !== null;
  }

  private commit(next: SessionSnapshot, save = true): void {
    const previous = this.snapshot;
    if (
      next.blocks === previous.blocks &&
      next.busy === previous.busy &&
      next.budget === previous.budget &&
      next.interrupt === previous.interrupt &&
      next.pendingApproval === previous.pendingApproval &&
      next.decisions === previous.decisions
    ) {
      return;
    }
    this.snapshot = next;
    if (save && next.blocks !== previous.blocks) this.cache.save(this.threadId, next.blocks);
    for (const listener of this.listeners) listener();
  }

  private change(patch: Partial<SessionSnapshot>): void {
    this.commit({ ...this.snapshot, ...patch });
  }

  /** A pane starts showing this thread. */
  attach(): void {
    this.viewers++;
    this.registry.active(this);
  }

  /** The pane stops showing it; a history answer still on its way is dropped. */
  detach(): void {
    this.viewers = Math.max(0, this.viewers - 1);
    this.history?.abort();
    this.history = null;
    this.releaseIfIdle();
  }

  private releaseIfIdle(): void {
    if (this.viewers === 0 && this.controller === null) this.registry.idle(this);
  }

  /**
   * Shows the thread: the cached blocks, then what the history adds. A pane
   * coming back to a running stream takes its live state as it is.
   */
  open(): void {
    if (this.controller !== null) return;
    this.cache.flush();
    const cached = loadBlocks(this.threadId);
    const blocks = cached ?? [];
    const pendingApproval = undecidedApproval(blocks);
    console.log('[approval-cache] cached blocks', blocks.length, 'pendingFromCache', pendingApproval?.approvalId ?? null);
    this.commit({ ...this.snapshot, blocks, busy: false, budget: null, interrupt: null, pendingApproval });

    this.history?.abort();
    const request = new AbortController();
    this.history = request;
    const runsBefore = this.runs;
    const mark = readRunMark(this.threadId);
    const answered = agentApi.history(this.threadId, this.slug, request.signal);
    answered.then(
      (answer) => {
        if (this.history !== request) return;
        this.history = null;
        let state: ConversationState = this.snapshot;
        // A message or note added since opening is newer than the history: keep it.
        if ((!cached || cached.length === 0) && state.blocks === blocks && mark === null) {
          state = { ...state, blocks: historyBlocks(Array.isArray(answer?.messages) ? answer.messages : []) };
        }
        state = { ...state, budget: answer?.budget ?? null };
        const first = Array.isArray(answer?.interrupts) ? answer.interrupts[0] : undefined;
        if (first) state = applyInterrupt(state, first);
        // Nothing waits on the thread: a cached card left waiting answers nothing now.
        else if (Array.isArray(answer?.interrupts) && this.runs === runsBefore) state = supersedeWaiting(state);
        this.commit({ ...this.snapshot, ...state });
      },
      () => {
        // No history: the cached blocks (or an empty pane) stay.
      },
    );
    void this.follow(
      cached,
      mark,
      answered.then((answer) => (Array.isArray(answer?.messages) ? answer.messages : []), () => null),
    );
  }

  /**
   * Takes up the thread's run in progress, if any (this page was reloaded while
   * it ran, or another page started it): the blocks before its reply, then the
   * reply rebuilt from all its events, then what comes. A reply that ended
   * while no page followed it is taken from the history.
   */
  private async follow(cached: ChatBlock[] | null, mark: RunMark | null, history: Promise<HistoryMessage[] | null>): Promise<void> {
    const usable = mark !== null && cached !== null && cached.length >= mark.blocksBefore;
    let before: HistoryMessage[] | null = null;
    const { outcome } = await this.run(
      async (signal) => {
        // Without the cut in the cache, the history's messages before the reply stand in for it.
        const [stream, messages] = await Promise.all([agentApi.attach(this.threadId, this.slug, 0, signal), usable ? null : history]);
        before = messages;
        return stream;
      },
      {
        // Unknown without a mark: the cautious kind, whose ended reply is never rebuilt from a guess.
        kind: mark?.kind ?? 'resume',
        noteRefusal: false,
        attached: (data) => {
          const messagesBefore = (data as { messages_before?: unknown } | null)?.messages_before;
          return blocksBeforeReply(cached, mark, before, typeof messagesBefore === 'number' ? messagesBefore : 0);
        },
      },
    );
    if (outcome !== 'not-delivered' || mark === null || pageLeaving()) return;
    clearRunMark(this.threadId);
    const messages = await history;
    const ended = messages && endedReplyBlocks(cached, mark, messages);
    if (ended && this.controller === null) this.change({ blocks: ended });
  }

  /** Appends a local note (errors, upload notes) as an assistant block. */
  note(text: string): void {
    this.change({ blocks: [...this.snapshot.blocks, { kind: 'assistant', id: randomId(), text }] });
  }

  /** Appends a block made here (a terminal-mode command). */
  appendBlock(block: ChatBlock): void {
    this.change({ blocks: [...this.snapshot.blocks, block] });
  }

  /** Changes one shell block, found by id, when its command's answer arrives. */
  updateShellBlock(id: string, update: (block: ShellBlock) => ShellBlock): void {
    this.change({ blocks: updateBlock<ShellBlock>(this.snapshot.blocks, 'shell', id, update) });
  }

  /**
   * Sends a message; resolves when its reply has ended, telling whether the
   * backend took the message at all. The user block is added at once.
   */
  send(text: string): Promise<RunOutcome> {
    this.change({ blocks: [...this.snapshot.blocks, { kind: 'user', id: randomId(), text }] });
    return this.run(
      (signal) => agentApi.chat({ thread_id: this.threadId, text, project_id: this.slug, language: replyLanguage() }, signal),
      { kind: 'send' },
    ).then((result) => result.outcome);
  }

  /** Resumes the run with `value` as it is; a refusal is noted in the thread. */
  resume(value: ResumeValue): Promise<RunOutcome> {
    return this.run((signal) => this.openResume(value, signal), { kind: 'resume', accepted: () => this.answered() }).then(
      (result) => result.outcome,
    );
  }

  /**
   * Resumes the run with a decision on the block: the answer goes with the
   * ids of the interrupt the block shows, so that the backend applies it to
   * that request or to none. `accepted` runs as soon as the backend took it,
   * before any of the reply is applied; the promise settles then, or on a
   * refusal, which is left to the caller to show.
   */
  resumeFor(blockId: string, answer: ResumeAnswer, accepted: () => void = () => {}): Promise<DecisionResume> {
    const block = this.snapshot.blocks.find((candidate) => candidate.id === blockId && (candidate.kind === 'phase-approval' || candidate.kind === 'shell'));
    const value: ResumeValue = { ...answer, ...decisionIds(block) };
    return new Promise((resolve) => {
      void this.run((signal) => this.openResume(value, signal), {
        kind: 'resume',
        noteRefusal: false,
        accepted: () => {
          this.answered();
          accepted();
          resolve({ kind: 'accepted' });
        },
      }).then((result) => resolve(result.outcome === 'aborted' ? { kind: 'aborted' } : { kind: 'refused', error: result.error }));
    });
  }

  /** The backend took an answer to the open interrupt: nothing waits until the reply says so. */
  private answered(): void {
    this.change({ interrupt: null });
  }

  private openResume(value: ResumeValue, signal: AbortSignal): Promise<ReadableStream<Uint8Array>> {
    return agentApi.resume({ thread_id: this.threadId, resume_value: value, project_id: this.slug, language: replyLanguage() }, signal);
  }

  /**
   * Starts a decision on a block; false while one is already on its way (the
   * first one wins) or when the block has nothing left to decide.
   */
  beginDecision(blockId: string): boolean {
    if (this.snapshot.decisions[blockId]?.state === 'sending') return false;
    const block = this.snapshot.blocks.find((candidate) => candidate.id === blockId && (candidate.kind === 'phase-approval' || candidate.kind === 'shell'));
    const open = block?.kind === 'phase-approval' ? isActionable(block.verdict) : block?.kind === 'shell' && block.phase === 'pending';
    if (!open) return false;
    this.change({ decisions: { ...this.snapshot.decisions, [blockId]: { state: 'sending' } } });
    return true;
  }

  /** Ends a decision on a block: taken (no `failure`), or refused with the reason the card shows. */
  endDecision(blockId: string, failure?: string): void {
    const { [blockId]: _ended, ...others } = this.snapshot.decisions;
    this.change({ decisions: failure === undefined ? others : { ...others, [blockId]: { state: 'failed', message: failure } } });
  }

  /** Changes the block of `kind` and `id`, if the list has it. */
  updateBlock<B extends ChatBlock>(kind: B['kind'], id: string, update: (block: B) => B): void {
    this.change({ blocks: updateBlock<B>(this.snapshot.blocks, kind, id, update) });
  }

  /**
   * The user's verdict on a proposed command: the block shows it at once, and
   * goes back to waiting for a verdict, with the reason, when the backend
   * does not take it.
   */
  async decideShell(block: ShellBlock, verdict: ShellVerdict): Promise<void> {
    if (!this.beginDecision(block.id)) return;
    const shown = (current: ShellBlock): ShellBlock =>
      verdict.type === 'ignore'
        ? { ...current, phase: 'denied', denyReason: 'User denied.' }
        : verdict.type === 'edit'
          ? { ...current, phase: 'running', finalCommand: verdict.command_to_exe }
          : { ...current, phase: 'running' };
    this.updateBlock<ShellBlock>('shell', block.id, shown);
    const result = await this.resumeFor(block.id, verdict, () => this.endDecision(block.id));
    if (result.kind === 'accepted') return;
    this.updateBlock<ShellBlock>('shell', block.id, (current) => {
      const waiting: ShellBlock = { ...current, phase: 'pending' };
      delete waiting.finalCommand;
      delete waiting.denyReason;
      return waiting;
    });
    this.endDecision(block.id, result.kind === 'refused' ? refusalText(result.error) : undefined);
  }

  /** Records the decision on an approval card; its request is no longer polled. */
  setVerdict(blockId: string, verdict: ApprovalVerdict): void {
    const { blocks, pendingApproval, interrupt } = this.snapshot;
    const card = blocks.find((block): block is PhaseApprovalBlock => block.kind === 'phase-approval' && block.id === blockId);
    this.change({
      blocks: updateBlock<PhaseApprovalBlock>(blocks, 'phase-approval', blockId, (block) => ({ ...block, verdict })),
      // Decided elsewhere: the poll of its request brings in what was decided.
      pendingApproval: pendingApproval?.blockId === blockId && verdict.kind !== 'decided_elsewhere' ? null : pendingApproval,
      // A superseded card's interrupt no longer waits: typed text must not go to it.
      interrupt: verdict.kind === 'superseded' && card !== undefined && interrupt !== null && sameInterrupt(interrupt, card.interrupt) ? null : interrupt,
    });
  }

  /** Takes an approval card away (the agent raises a new one) and stops polling its request. */
  removeApproval(blockId: string): void {
    const { blocks, pendingApproval } = this.snapshot;
    this.change({
      blocks: blocks.filter((block) => !(block.kind === 'phase-approval' && block.id === blockId)),
      pendingApproval: pendingApproval?.blockId === blockId ? null : pendingApproval,
    });
  }

  /** Ends the reply in progress quietly, in the backend too; what arrived stays. */
  stop(): void {
    if (this.controller === null) return;
    this.stopRun();
    this.controller.abort();
  }

  /**
   * The user's Stop: the backend's run stops, its stream ends, and what arrived
   * of the reply is marked as cut. The stream is dropped here only when the
   * backend cannot be told.
   */
  stopByUser(): void {
    const controller = this.controller;
    if (controller === null) return;
    this.stoppedByUser = controller;
    this.stopRun(() => controller.abort());
  }

  private stopRun(failed: () => void = () => {}): void {
    agentApi.stop(this.threadId, this.slug).catch(failed);
  }

  /** Marks the reply `stream` was writing (or, with none, the turn's end) as stopped. */
  private markStopped(openAssistantId: string | null): void {
    const { blocks } = this.snapshot;
    const marked =
      openAssistantId !== null && blocks.some((block) => block.id === openAssistantId)
        ? blocks.map((block) => (block.kind === 'assistant' && block.id === openAssistantId ? { ...block, stopped: true } : block))
        : [...blocks, { kind: 'assistant' as const, id: randomId(), text: '', stopped: true }];
    this.change({ blocks: marked });
  }

  /** Clears the thread's history on the backend, then here. */
  async reset(): Promise<void> {
    try {
      await agentApi.reset(this.threadId, this.slug);
    } catch (error) {
      this.note(warningText(`reset failed: ${messageOf(error)}`));
      return;
    }
    this.cache.remove(this.threadId);
    // The key is gone; writing the empty list back would only recreate it.
    this.commit({ ...this.snapshot, blocks: [], budget: null, interrupt: null, pendingApproval: null, decisions: NO_DECISIONS }, false);
  }

  /**
   * Sends a request whose answer is a reply stream and applies the stream
   * (`open` resolving with null: there is none, and nothing happens). While it
   * runs, where its reply starts is kept for a page that reloads. A page going
   * away ends the stream without any note: the run goes on in the backend.
   */
  private async run(
    open: (signal: AbortSignal) => Promise<ReadableStream<Uint8Array> | null>,
    { accepted = () => {}, noteRefusal = true, kind, attached }: RunOptions,
  ): Promise<{ outcome: RunOutcome; error?: unknown }> {
    const controller = new AbortController();
    this.controller = controller;
    // A followed run counts once there is one to follow.
    const started = () => {
      this.runs++;
      this.change({ busy: true });
    };
    if (!attached) started();
    let outcome: RunOutcome = 'not-delivered';
    let failure: unknown;
    let stream = NEW_STREAM;
    let delivered = false;
    let lastId = 0;
    try {
      const body = await open(controller.signal);
      if (body === null) return { outcome };
      outcome = 'delivered';
      delivered = true;
      if (attached) started();
      else writeRunMark(this.threadId, { blocksBefore: this.snapshot.blocks.length, kind });
      accepted();
      await readEventStream(body, (event) => {
        if (controller.signal.aborted) return true;
        if (event.event === 'attached') {
          const before = attached?.(event.data);
          if (before) {
            writeRunMark(this.threadId, { blocksBefore: before.length, kind });
            this.commit({ ...this.snapshot, blocks: before });
          }
          return false;
        }
        // A run's events come once each, in order; one seen already is not applied twice.
        if (event.id !== undefined) {
          if (event.id <= lastId) return false;
          lastId = event.id;
        }
        const step = applyStreamEvent(this.snapshot, stream, event);
        stream = step.stream;
        this.commit({ ...this.snapshot, ...step.state });
        if (step.artifactChanged) this.onArtifactChange();
        return step.done;
      });
    } catch (error) {
      if (controller.signal.aborted || pageLeaving()) outcome = 'aborted';
      else if (outcome === 'delivered' || noteRefusal) this.note(warningText(messageOf(error)));
      else failure = error;
    } finally {
      if (this.stoppedByUser === controller) {
        this.stoppedByUser = null;
        if (delivered) this.markStopped(stream.openAssistantId);
      }
      // A page going away leaves the mark for the next one.
      if (delivered && !pageLeaving()) clearRunMark(this.threadId);
      if (this.controller === controller) {
        this.controller = null;
        this.change({ busy: false });
      }
      this.cache.flush();
      this.releaseIfIdle();
    }
    return { outcome, error: failure };
  }
}

const sessions = liveSessions as Map<string, ThreadSession>;

/** The live session of a thread, made on first use. */
export function sessionFor(threadId: string, slug: string | null, cache: BlockCache = defaultCache): ThreadSession {
  const key = sessionKey(threadId, slug);
  let session = sessions.get(key);
  if (!session) {
    session = new ThreadSession(threadId, slug, cache, {
      active: (shown) => sessions.set(key, shown),
      idle: (idle) => {
        if (sessions.get(key) === idle) sessions.delete(key);
      },
    });
    sessions.set(key, session);
  }
  return session;
}

/** Sessions kept alive right now (shown, or with a stream running). */
export const liveSessionCount = () => sessions.size;
