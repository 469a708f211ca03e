/** The text a failed request is shown with. */
export function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
