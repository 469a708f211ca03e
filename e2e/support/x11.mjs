import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artifactsDir } from './paths.mjs';

// A property of the Kestrova window as xprop prints it: among the windows the
// window manager manages, the one titled Kestrova ('' when there is none).
export function kestrovaWindowProperty(property) {
  const list = execFileSync('xprop', ['-root', '_NET_CLIENT_LIST'], { encoding: 'utf8' });
  for (const id of list.match(/0x[0-9a-f]+/g) ?? []) {
    const name = execFileSync('xprop', ['-id', id, '_NET_WM_NAME', 'WM_NAME'], { encoding: 'utf8' });
    if (name.includes('"Kestrova"')) {
      return execFileSync('xprop', ['-id', id, property], { encoding: 'utf8', maxBuffer: 1 << 24 });
    }
  }
  return '';
}

// The window manager's view of the Kestrova window's state.
export const netWmState = () => kestrovaWindowProperty('_NET_WM_STATE');

// A screenshot of the whole virtual display into e2e/artifacts/.
export function screenshotDisplay(name) {
  mkdirSync(artifactsDir, { recursive: true });
  const file = join(artifactsDir, name);
  execFileSync('import', ['-window', 'root', file]);
  return file;
}
