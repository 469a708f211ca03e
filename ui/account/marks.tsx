// The provider marks, drawn in the current text colour, and the spinner.

import type { AuthProvider } from './types';

const GITHUB_PATH =
  'M8 0C3.58 0 0 3.58 0 8c0 3.54 2.29 6.53 5.47 7.59.4.07.55-.17.55-.38 0-.19-.01-.82-.01-1.49-2.01.37-2.53-.49-2.69-.94-.09-.23-.48-.94-.82-1.13-.28-.15-.68-.52-.01-.53.63-.01 1.08.58 1.23.82.72 1.21 1.87.87 2.33.66.07-.52.28-.87.51-1.07-1.78-.2-3.64-.89-3.64-3.95 0-.87.31-1.59.82-2.15-.08-.2-.36-1.02.08-2.12 0 0 .67-.21 2.2.82.64-.18 1.32-.27 2-.27.68 0 1.36.09 2 .27 1.53-1.04 2.2-.82 2.2-.82.44 1.1.16 1.92.08 2.12.51.56.82 1.27.82 2.15 0 3.07-1.87 3.75-3.65 3.95.29.25.54.73.54 1.48 0 1.07-.01 1.93-.01 2.2 0 .21.15.46.55.38A8.013 8.013 0 0 0 16 8c0-4.42-3.58-8-8-8z';

const GOOGLE_PATH =
  'M15.68 8.18c0-.57-.05-1.11-.15-1.64H8v3.1h4.3a3.68 3.68 0 0 1-1.6 2.41v2h2.59c1.52-1.4 2.39-3.45 2.39-5.87zM8 16c2.16 0 3.97-.72 5.29-1.94l-2.59-2A4.8 4.8 0 0 1 8 12.8a4.8 4.8 0 0 1-4.5-3.3H.84v2.07A8 8 0 0 0 8 16zM3.5 9.5a4.8 4.8 0 0 1 0-3.05V4.38H.84a8 8 0 0 0 0 7.19L3.5 9.5zM8 3.18c1.17 0 2.23.4 3.06 1.2l2.3-2.3A7.7 7.7 0 0 0 8 0 8 8 0 0 0 .84 4.38L3.5 6.45A4.8 4.8 0 0 1 8 3.18z';

export function ProviderMark({ provider }: { provider: AuthProvider }) {
  return (
    <svg className="account-provider-mark" width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path d={provider === 'github' ? GITHUB_PATH : GOOGLE_PATH} fill="currentColor" />
    </svg>
  );
}

export function Spinner() {
  return <span className="account-spinner" aria-hidden="true" />;
}
