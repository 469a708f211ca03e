// Where in a thread's cached blocks the reply being written began, kept while
// the reply runs. A page that reloads mid-reply cuts its cached blocks there
// and rebuilds the rest from the run's events, or from the history when the
// run has ended meanwhile.

import { readJson, removeItem, writeJson } from '../../shared';
import type { ReplyStart } from '../stream/reattach';

const RUN_MARK_PREFIX = 'kestrova.chat.run.';

export type RunMark = ReplyStart;

const markKey = (threadId: string) => RUN_MARK_PREFIX + threadId;

export function normaliseRunMark(stored: unknown): RunMark | null {
  if (typeof stored !== 'object' || stored === null) return null;
  const { blocksBefore, kind } = stored as Record<string, unknown>;
  if (typeof blocksBefore !== 'number' || !Number.isSafeInteger(blocksBefore) || blocksBefore < 0) return null;
  if (kind !== 'send' && kind !== 'resume') return null;
  return { blocksBefore, kind };
}

export const readRunMark = (threadId: string) => normaliseRunMark(readJson(markKey(threadId)));
export const writeRunMark = (threadId: string, mark: RunMark) => writeJson(markKey(threadId), mark);
export const clearRunMark = (threadId: string) => removeItem(markKey(threadId));
