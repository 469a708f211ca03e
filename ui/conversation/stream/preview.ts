// A one-line preview of a tool call from its arguments, which stream in as
// JSON text and are usually incomplete while the call is being written.

const PREVIEW_KEYS = ['command', 'command_to_exe', 'path'] as const;
const COMMAND_PATTERN = /"(?:command|command_to_exe)"\s*:\s*"((?:[^"\\]|\\.)*)"/;
const PATH_PATTERN = /"path"\s*:\s*"((?:[^"\\]|\\.)*)"/;

function decoded(raw: string): string {
  try {
    return JSON.parse(`"${raw}"`) as string;
  } catch {
    return raw;
  }
}

/** The command or path the arguments name; null when there is none yet. */
export function extractPreview(argsText: string): string | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(argsText);
  } catch {
    parsed = undefined;
  }
  if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) {
    const record = parsed as Record<string, unknown>;
    for (const key of PREVIEW_KEYS) {
      const value = record[key];
      if (typeof value === 'string' && value !== '') return value;
    }
    return null;
  }
  for (const pattern of [COMMAND_PATTERN, PATH_PATTERN]) {
    const found = pattern.exec(argsText)?.[1];
    if (found) return decoded(found);
  }
  return null;
}
