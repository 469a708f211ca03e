// The composer's small rules, kept apart from its markup.

import type { ComposerMode } from '../types';

export const DEFAULT_ATTACHMENT_ACCEPT = '.md,.markdown,.txt,.docx,.pdf,.png,.jpg,.jpeg,.webp,.gif';
export const FIELD_MAX_HEIGHT = 240;

/** Whether Send may go: never while disabled; an empty text only with chips listed in agent mode. */
export function canSubmit(text: string, mode: ComposerMode, disabled: boolean, attachmentCount: number): boolean {
  if (disabled) return false;
  return text.trim() !== '' || (mode === 'ai-agent' && attachmentCount > 0);
}

export interface DropState {
  depth: number;
  dropping: boolean;
}

export const NO_DROP: DropState = { depth: 0, dropping: false };

/** Enter and leave events of nested children count up and down; the highlight ends at zero. */
export function dropReducer(state: DropState, event: 'enter' | 'leave' | 'drop'): DropState {
  switch (event) {
    case 'enter':
      return { depth: state.depth + 1, dropping: true };
    case 'leave': {
      const depth = Math.max(0, state.depth - 1);
      return { depth, dropping: depth > 0 };
    }
    case 'drop':
      return NO_DROP;
  }
}

/** Only drags that carry files concern the composer. */
export const carriesFiles = (transfer: DataTransfer | null) => Array.from(transfer?.types ?? []).includes('Files');
