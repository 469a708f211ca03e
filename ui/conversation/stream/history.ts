// A thread's server-side history as blocks: only the plain text turns survive
// there; tool, shell and approval blocks live in the local cache alone.

import type { HistoryMessage } from '../../api';
import { randomId, type IdSource } from '../../shared';
import type { ChatBlock } from '../types';

const USER_ROLES = new Set(['human', 'user']);
const AGENT_ROLES = new Set(['ai', 'assistant']);

export const isUserRole = (role: string) => USER_ROLES.has(role);

const asText = (content: unknown): string =>
  typeof content === 'string' ? content : typeof content === 'object' && content !== null ? JSON.stringify(content) : String(content);

export function historyBlocks(messages: readonly HistoryMessage[], newId: IdSource = randomId): ChatBlock[] {
  const blocks: ChatBlock[] = [];
  for (const message of messages) {
    const kind = USER_ROLES.has(message.role) ? 'user' : AGENT_ROLES.has(message.role) ? 'assistant' : null;
    if (kind === null) continue;
    blocks.push({ kind, id: message.id || newId(), text: asText(message.content) });
  }
  return blocks;
}
