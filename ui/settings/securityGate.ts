// The security gate's settings as the Security section shows them.

import type { SecurityGateSettings } from '../api';

export const SEVERITIES = ['critical', 'high', 'medium', 'low', 'any'] as const;

export interface GateValues {
  enabled: boolean;
  severity: string;
  codeScan: boolean;
}

export const GATE_DEFAULTS: GateValues = { enabled: false, severity: 'high', codeScan: false };

export function readGate(answer: SecurityGateSettings): GateValues {
  return {
    enabled: answer.enabled === true,
    severity: answer.severity || 'high',
    codeScan: answer.code_scan === true,
  };
}

/** The shown values after a save: the reply's, keeping the shown code scan when the reply has none. */
export function applyGateReply(shown: GateValues, reply: SecurityGateSettings): GateValues {
  return {
    enabled: reply.enabled === true,
    severity: reply.severity || 'high',
    codeScan: typeof reply.code_scan === 'boolean' ? reply.code_scan : shown.codeScan,
  };
}

/** "changed by … at …" when the backend knows who changed the gate last. */
export function lastChange(answer: SecurityGateSettings, formatTime: (iso: string) => string): string | null {
  const who = answer.changed_by?.email || answer.changed_by?.user_id;
  if (!who) return null;
  return answer.changed_at ? `Last changed by ${who} at ${formatTime(answer.changed_at)}` : `Last changed by ${who}`;
}
