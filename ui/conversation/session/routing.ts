// Where typed text goes: an open question or approval takes it as its answer
// (naming the interrupt it answers);
// otherwise it is a new message (or, in terminal mode, a command).

import type { ResumeValue } from '../../api';
import { readItem, writeItem } from '../../shared';
import { captureEvent } from '../../telemetry';
import { isShellInterrupt, type AgentInterrupt, type ComposerMode } from '../types';

export type InputRoute = { kind: 'resume'; value: ResumeValue } | { kind: 'terminal' } | { kind: 'send' };

export function routeInput(text: string, mode: ComposerMode, interrupt: AgentInterrupt | null): InputRoute {
  if (interrupt && !isShellInterrupt(interrupt)) {
    const ids = {
      ...(interrupt.interrupt_id ? { interrupt_id: interrupt.interrupt_id } : {}),
      ...(interrupt.approval_id ? { approval_id: interrupt.approval_id } : {}),
    };
    return {
      kind: 'resume',
      value: interrupt.kind === 'question' ? { text, ...ids } : { approved: false, feedback: text, ...ids },
    };
  }
  return mode === 'terminal' ? { kind: 'terminal' } : { kind: 'send' };
}

export const FIRST_MESSAGE_KEY = 'kestrova.firstMessageSent';

/** Notes the installation's first agent message, once ever, whatever the project. */
export function markFirstMessage(slug: string | null, text: string, now = new Date()): void {
  if (readItem(FIRST_MESSAGE_KEY) !== null) return;
  writeItem(FIRST_MESSAGE_KEY, now.toISOString());
  captureEvent('first_message_sent', { slug, message_length: text.length });
}
