// Recognising a missing Git from the scaffolding tool's error text.

// "." stops at a line break, so both words must stand on the same line.
const MISSING_GIT = [/git.*not found on PATH/i, /requires host tools:.*git/i];

export function needsGitHint(error: string): boolean {
  return MISSING_GIT.some((pattern) => pattern.test(error));
}

export const GIT_DOWNLOAD_URL = 'https://git-scm.com/downloads';
