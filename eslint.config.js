// Lint for the UI's architecture: the borders between its subsystems (the
// top-level folders of ui/) and the one road to the backend. Style is left to
// the type checker and to review.

import { defineConfig } from 'eslint/config';
import tseslint from 'typescript-eslint';
import subsystemBorders from './scripts/lint/subsystem-borders.mjs';

const ALL_BUT_TESTING = ['account', 'api', 'approvals', 'conversation', 'i18n', 'projects', 'settings', 'shared', 'telemetry', 'terminal', 'update', 'workspace'];

// Which subsystems each subsystem may import, lowest first. The order must
// stay acyclic (the rule refuses to start otherwise): when two subsystems
// need the same piece, it moves down (usually to shared/), never sideways.
const ALLOWED = {
  // Pieces several subsystems need: the host bridge, storage, the conversation's shared records, common controls.
  shared: [],
  // The only way to the backend.
  api: ['shared'],
  i18n: ['shared'],
  telemetry: ['api', 'i18n', 'shared'],
  account: ['api', 'i18n', 'shared', 'telemetry'],
  approvals: ['api', 'i18n', 'shared', 'telemetry'],
  terminal: ['account', 'api', 'i18n', 'shared'],
  projects: ['account', 'api', 'i18n', 'shared', 'telemetry'],
  conversation: ['account', 'api', 'approvals', 'i18n', 'projects', 'shared', 'telemetry', 'terminal'],
  settings: ['account', 'api', 'conversation', 'i18n', 'shared', 'telemetry'],
  workspace: ['api', 'approvals', 'conversation', 'i18n', 'shared'],
  update: ['shared', 'telemetry'],
  // The root: it composes every screen.
  shell: ALL_BUT_TESTING.filter((name) => name !== 'shell' && name !== 'update'),
  // Stand-in backends and clients for tests; only tests import them.
  testing: ALL_BUT_TESTING,
};

export default defineConfig(
  { ignores: ['build/**', 'node_modules/**', 'e2e/**', 'bench/**', 'scripts/**', 'host/**', 'backend/**'] },
  {
    files: ['ui/**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser },
    plugins: { kestrova: { rules: { 'subsystem-borders': subsystemBorders } } },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'kestrova/subsystem-borders': [
        'error',
        {
          root: 'ui',
          allowed: ALLOWED,
          // Every subsystem is reached through its index.ts; testing/ is a
          // box of independent fixtures, each file its own public module.
          publicModules: { testing: ['*'] },
          testOnly: ['testing'],
        },
      ],
    },
  },
  {
    // ui/api/ is the only way to the backend (tests' stand-in backends excepted).
    files: ['ui/**/*.{ts,tsx}'],
    ignores: ['ui/api/**', 'ui/testing/**', 'ui/**/*.test.{ts,tsx}'],
    rules: {
      'no-restricted-globals': [
        'error',
        { name: 'fetch', message: 'Reach the backend through ui/api/.' },
        { name: 'EventSource', message: 'Reach the backend through ui/api/.' },
        { name: 'XMLHttpRequest', message: 'Reach the backend through ui/api/.' },
      ],
    },
  },
);
