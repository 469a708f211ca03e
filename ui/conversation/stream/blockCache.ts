// The per-thread cache of conversation blocks. Every save of the block list
// goes through `blockCache`, so when and how often the list is written is
// decided here alone.

import { CACHED_LOG_LINES, lastLines } from '../logs/logLines';
import { readJson, removeItem, writeJson } from '../../shared';
import type { ChatBlock } from '../types';

export const BLOCKS_KEY_PREFIX = 'kestrova.chat.blocks.';

const blocksKey = (threadId: string) => BLOCKS_KEY_PREFIX + threadId;

/**
 * The blocks worth keeping: an undecided approval without a request id is left
 * out, since the history's interrupts bring it back. A long log keeps only its
 * last lines, so that one build log cannot fill the store and make every
 * later save fail.
 */
export function persistableBlocks(blocks: readonly ChatBlock[]): ChatBlock[] {
  const kept: ChatBlock[] = [];
  for (const block of blocks) {
    if (block.kind === 'phase-approval' && block.verdict === undefined && !block.interrupt.approval_id) continue;
    if ((block.kind === 'shell' || block.kind === 'tool') && block.logLines.length > CACHED_LOG_LINES) {
      kept.push({ ...block, logLines: lastLines(block.logLines, CACHED_LOG_LINES) });
    } else {
      kept.push(block);
    }
  }
  return kept;
}

/** The cached list, or null when there is none or it is not a JSON array. */
export function loadBlocks(threadId: string): ChatBlock[] | null {
  const stored = readJson(blocksKey(threadId));
  return Array.isArray(stored) ? (stored as ChatBlock[]) : null;
}

/** A store that is full or unavailable loses the write; the list lives on in memory. */
function writeNow(threadId: string, blocks: readonly ChatBlock[]): void {
  writeJson(blocksKey(threadId), persistableBlocks(blocks));
}

export interface BlockCache {
  /** Records the thread's current list. */
  save(threadId: string, blocks: readonly ChatBlock[]): void;
  /** Writes anything not yet written. */
  flush(): void;
  /** Deletes the thread's list, dropping an unwritten one too. */
  remove(threadId: string): void;
}

/** Writes every change at once. */
export function immediateBlockCache(): BlockCache {
  return {
    save: writeNow,
    flush: () => {},
    remove: removeNow,
  };
}

function removeNow(threadId: string): void {
  removeItem(blocksKey(threadId));
}

/** Frames stop in a hidden window; a write then still happens within this. */
export const HIDDEN_WRITE_DELAY_MS = 250;

/** While a reply streams, the list is written at most this often. */
export const STREAMING_WRITE_INTERVAL_MS = 400;

const nextFrameOrDelay = (run: () => void) => {
  const timer = setTimeout(run, HIDDEN_WRITE_DELAY_MS);
  requestAnimationFrame(() => {
    clearTimeout(timer);
    run();
  });
};

export interface GatheredWrites {
  requestFrame?: (run: () => void) => unknown;
  /** Least time between two writes; a later change waits, and only the latest list is written. */
  minInterval?: number;
  now?: () => number;
}

/**
 * Gathers writes: each thread's latest list is written in a frame (or within a
 * quarter second while no frames come), and no sooner than `minInterval` after
 * the previous write. Callers flush at stream end and on thread switch; page
 * hide flushes on its own.
 */
export function frameBlockCache({
  requestFrame = nextFrameOrDelay,
  minInterval = 0,
  now = () => performance.now(),
}: GatheredWrites = {}): BlockCache {
  const dirty = new Map<string, readonly ChatBlock[]>();
  let scheduled = false;
  let lastWrite = -Infinity;
  let waiting: ReturnType<typeof setTimeout> | undefined;
  const flush = () => {
    scheduled = false;
    clearTimeout(waiting);
    if (dirty.size === 0) return;
    for (const [threadId, blocks] of dirty) writeNow(threadId, blocks);
    dirty.clear();
    lastWrite = now();
  };
  if (typeof window !== 'undefined') window.addEventListener('pagehide', flush);
  return {
    save(threadId, blocks) {
      dirty.set(threadId, blocks);
      if (scheduled) return;
      scheduled = true;
      const wait = lastWrite + minInterval - now();
      const inFrame = () => requestFrame(() => scheduled && flush());
      if (wait > 0) waiting = setTimeout(inFrame, wait);
      else inFrame();
    },
    flush,
    remove(threadId) {
      dirty.delete(threadId);
      removeNow(threadId);
    },
  };
}

/**
 * The cache the conversation uses. Writing a long thread's whole list costs
 * many milliseconds (serialising plus the store's own copy of the text), far
 * too much to pay for every streamed token or even every frame, so writes are
 * gathered. Nothing is lost by it: a reply's end, a thread switch and page
 * hide write at once.
 */
export const blockCache: BlockCache = frameBlockCache({ minInterval: STREAMING_WRITE_INTERVAL_MS });
