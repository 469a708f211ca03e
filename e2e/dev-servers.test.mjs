// The dev commands serve the UI on a port of their own and make the backend trust exactly that
// server: the well-known dev port is shared by every project on the machine, and whatever page
// it serves would drive the backend. A stand-in backend records the origins it was given.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { repoRoot, uiBuildDir } from './support/paths.mjs';
import { startProcess, waitFor } from './support/process.mjs';

const commands = [
  { name: 'npm run dev', script: 'scripts/dev.sh', args: [], env: (build) => ({ KESTROVA_BUILD_DIR: build }) },
  {
    name: 'make run without a display',
    script: 'scripts/run.sh',
    args: (build) => [build],
    env: () => ({ DISPLAY: '', WAYLAND_DISPLAY: '' }),
    skip: existsSync(uiBuildDir) ? false : 'the UI is not built',
  },
];

describe('dev commands', () => {
  for (const command of commands) {
    it(`${command.name} serves on a free port and trusts only that one`, { skip: command.skip, timeout: 90000 }, async () => {
      const work = mkdtempSync(join(tmpdir(), 'kestrova-dev-port-'));
      const build = join(work, 'build');
      const seen = join(work, 'origins.txt');
      mkdirSync(join(build, 'bin'), { recursive: true });
      const backend = join(build, 'bin', 'kestrova-backend');
      writeFileSync(backend, `#!/bin/sh\nprintf '%s' "$KESTROVA_ALLOWED_ORIGINS" > '${seen}'\nexec sleep 600\n`);
      chmodSync(backend, 0o755);
      const args = typeof command.args === 'function' ? command.args(build) : command.args;
      // Its own process group, so that the server, the stand-in and the script go together.
      const proc = startProcess(join(repoRoot, command.script), args, {
        cwd: repoRoot,
        detached: true,
        env: { ...process.env, ...command.env(build) },
      });
      try {
        const port = await waitFor(() => /http:\/\/127\.0\.0\.1:(\d+)\//.exec(proc.output.text)?.[1], {
          timeout: 60000,
          what: `the address in ${proc.output.text}`,
        });
        assert.notEqual(port, '5173');
        await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/`)).ok, { timeout: 60000, what: 'the UI server' });
        await waitFor(() => existsSync(seen), { what: 'the backend to start' });
        assert.equal(readFileSync(seen, 'utf8'), `http://127.0.0.1:${port},http://localhost:${port}`);
      } finally {
        try {
          process.kill(-proc.child.pid, 'SIGTERM');
        } catch {
          // already gone
        }
        await proc.exited;
        rmSync(work, { recursive: true, force: true });
      }
    });
  }
});
