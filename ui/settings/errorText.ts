// The text a section shows for a failed request.

const REFUSAL = /^(\d{3}[^:]*): (\{.*\})$/s;

/**
 * The error's message; a refusal whose body is JSON with a text `detail`
 * reads "<status>: <detail>" rather than the raw body.
 */
export function errorText(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  const refusal = REFUSAL.exec(message);
  if (refusal) {
    try {
      const body: unknown = JSON.parse(refusal[2]!);
      if (body && typeof body === 'object' && typeof (body as { detail?: unknown }).detail === 'string') {
        return `${refusal[1]}: ${(body as { detail: string }).detail}`;
      }
    } catch {
      // Not JSON after all: the message as it is.
    }
  }
  return message;
}
