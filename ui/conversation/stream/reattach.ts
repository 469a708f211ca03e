// The blocks of a thread whose reply a reloaded page takes up again: what came
// before the reply, to which the run's events (all of them, replayed) add the
// reply itself, or, when the run ended meanwhile, the reply as saved.

import type { HistoryMessage } from '../../api';
import type { ChatBlock } from '../types';
import { historyBlocks, isUserRole } from './history';

/** Where the reply began in the cached blocks, and what it answers. */
export interface ReplyStart {
  blocksBefore: number;
  kind: 'send' | 'resume';
}

/**
 * The blocks before a reply still running: the cached ones up to its start
 * when the cache reaches that far (they keep tool and approval blocks), else
 * the history's first `messagesBefore` messages. Null when neither is at hand.
 */
export function blocksBeforeReply(
  cached: readonly ChatBlock[] | null,
  start: ReplyStart | null,
  history: readonly HistoryMessage[] | null,
  messagesBefore: number,
): ChatBlock[] | null {
  if (cached && start && cached.length >= start.blocksBefore) return cached.slice(0, start.blocksBefore);
  if (history) return historyBlocks(history.slice(0, Math.max(0, messagesBefore)));
  return null;
}

/**
 * A reply to a message that ended while no page followed it: the cached
 * blocks up to its start, then what the history holds after that message.
 * Null when the history cannot tell where the reply began.
 */
export function endedReplyBlocks(
  cached: readonly ChatBlock[] | null,
  start: ReplyStart,
  history: readonly HistoryMessage[],
): ChatBlock[] | null {
  if (!cached || start.kind !== 'send' || cached.length < start.blocksBefore) return null;
  let lastUser = history.length - 1;
  while (lastUser >= 0 && !isUserRole(history[lastUser]!.role)) lastUser--;
  if (lastUser < 0) return null;
  return [...cached.slice(0, start.blocksBefore), ...historyBlocks(history.slice(lastUser + 1))];
}
