// The per-thread cache of conversation blocks. Every save of the block list
// goes through `blockCache`, so when and how often the list is written is
// decided here alone.

import type { ChatBlock } from '../types';

export const BLOCKS_KEY_PREFIX = 'kestrova.chat.blocks.';

const blocksKey = (threadId: string) => BLOCKS_KEY_PREFIX + threadId;

/**
 * The blocks worth keeping: an undecided approval without a request id is left
 * out, since the history's interrupts bring it back.
 */
export function persistableBlocks(blocks: readonly ChatBlock[]): ChatBlock[] {
  return blocks.filter((block) => block.kind !== 'phase-approval' || block.verdict !== undefined || !!block.interrupt.approval_id);
}

/** The cached list, or null when there is none or it is not a JSON array. */
export function loadBlocks(threadId: string): ChatBlock[] | null {
  try {
    const raw = globalThis.localStorage.getItem(blocksKey(threadId));
    if (raw === null) return null;
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? (parsed as ChatBlock[]) : null;
  } catch {
    return null;
  }
}

function writeNow(threadId: string, blocks: readonly ChatBlock[]): void {
  try {
    globalThis.localStorage.setItem(blocksKey(threadId), JSON.stringify(persistableBlocks(blocks)));
  } catch {
    // Full or unavailable: the list lives on in memory.
  }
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
    remove: (threadId) => {
      try {
        globalThis.localStorage.removeItem(blocksKey(threadId));
      } catch {
        // Unreachable data at worst.
      }
    },
  };
}

/**
 * Writes each thread's latest list at most once per animation frame. Callers
 * flush at stream end and on thread switch; page hide flushes on its own.
 */
export function frameBlockCache(
  requestFrame: (run: () => void) => unknown = (run) => requestAnimationFrame(run),
): BlockCache {
  const dirty = new Map<string, readonly ChatBlock[]>();
  let scheduled = false;
  const flush = () => {
    scheduled = false;
    for (const [threadId, blocks] of dirty) writeNow(threadId, blocks);
    dirty.clear();
  };
  if (typeof window !== 'undefined') window.addEventListener('pagehide', flush);
  return {
    save(threadId, blocks) {
      dirty.set(threadId, blocks);
      if (!scheduled) {
        scheduled = true;
        requestFrame(() => scheduled && flush());
      }
    },
    flush,
    remove(threadId) {
      dirty.delete(threadId);
      immediateBlockCache().remove(threadId);
    },
  };
}

/** The cache the conversation uses. Swap in `frameBlockCache()` to write once per frame. */
export const blockCache: BlockCache = immediateBlockCache();
