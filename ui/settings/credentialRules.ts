// Which credentials belong to the Models section and how a row describes them.

import type { CredentialRecord } from '../api';

const MODEL_CREDENTIALS = new Set(['ANTHROPIC_API_KEY', 'OPENAI_API_KEY', 'AZURE_OPENAI_API_KEY', 'AZURE_OPENAI_ENDPOINT']);

/** A model provider's key or endpoint: listed under Models; every other credential under Connections. */
export function isModelCredential(record: CredentialRecord): boolean {
  return MODEL_CREDENTIALS.has(record.name) || (record.providers ?? []).some((provider) => provider.kind === 'llm');
}

/** Whether the value is typed into a password field. */
export function isSecretKind(kind: string | undefined): boolean {
  return kind === 'password' || kind === 'token';
}

/** The "Used by" list: the providers' names, or `reserved` when nothing uses it. */
export function usedByText(record: CredentialRecord, reserved: string): string {
  const names = (record.providers ?? []).map((provider) => provider.display_name);
  return names.length === 0 ? reserved : names.join(', ');
}
