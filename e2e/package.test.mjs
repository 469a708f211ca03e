// The release as a user gets it: `scripts/package.sh` builds the Debian
// package from this build, which installs with dpkg, registers the kestrova:
// link handler with the desktop, starts under the X server, and removes
// cleanly; and a throwaway minisign key signs an update of it. Installing
// needs root; the test skips itself elsewhere, and when a kestrova package is
// already installed, which it would replace.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendHealthy } from './support/backend.mjs';
import { buildDir, repoRoot } from './support/paths.mjs';
import { waitFor } from './support/process.mjs';
import { startDesktopHost } from './support/webdriver.mjs';

const APP_ID = 'dev.kestrova';
const VERSION = JSON.parse(readFileSync(join(repoRoot, 'package.json'), 'utf8')).version;

function has(command) {
  return spawnSync('sh', ['-c', `command -v ${command}`]).status === 0;
}

function installedVersion() {
  const query = spawnSync('dpkg-query', ['-W', '-f=${Status}', 'kestrova'], { encoding: 'utf8' });
  return query.status === 0 && query.stdout.includes('install ok installed');
}

const skip =
  process.getuid?.() !== 0
    ? 'installing a package needs root'
    : !['dpkg-deb', 'dpkg-shlibdeps', 'minisign', 'xdg-mime', 'desktop-file-validate'].every(has)
      ? 'the packaging tools are missing (scripts/install-deps.sh installs them)'
      : !process.env.DISPLAY
        ? 'no X display'
        : installedVersion()
          ? 'a kestrova package is installed already'
          : false;

describe('the Debian package', { skip, timeout: 600000 }, () => {
  let work;
  let deb;
  before(() => {
    work = mkdtempSync(join(tmpdir(), 'kestrova-package-'));
    execFileSync('scripts/package.sh', [buildDir], {
      cwd: repoRoot,
      env: { ...process.env, PACKAGE_OUT_DIR: join(work, 'dist'), KESTROVA_UPDATE_SECRET_KEY: '' },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    deb = join(work, 'dist', `kestrova_${VERSION}_amd64.deb`);
  });
  after(() => {
    if (installedVersion()) spawnSync('dpkg', ['-r', 'kestrova'], { stdio: 'ignore' });
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it('holds the app, its backend, the desktop entry, the icons and the man page', () => {
    const files = execFileSync('dpkg-deb', ['-c', deb], { encoding: 'utf8' });
    for (const path of [
      './usr/lib/kestrova/kestrova',
      './usr/lib/kestrova/kestrova-backend',
      './usr/bin/kestrova -> ../lib/kestrova/kestrova',
      `./usr/share/applications/${APP_ID}.desktop`,
      `./usr/share/icons/hicolor/32x32/apps/${APP_ID}.png`,
      `./usr/share/icons/hicolor/128x128/apps/${APP_ID}.png`,
      `./usr/share/icons/hicolor/256x256/apps/${APP_ID}.png`,
      './usr/share/man/man1/kestrova.1.gz',
    ]) {
      assert.ok(files.includes(path), `missing ${path}`);
    }
    const control = execFileSync('dpkg-deb', ['-f', deb, 'Package', 'Version', 'Depends'], { encoding: 'utf8' });
    assert.match(control, /^Package: kestrova$/m);
    assert.match(control, new RegExp(`^Version: ${VERSION.replaceAll('.', '\\.')}$`, 'm'));
    assert.match(control, /libwebkit2gtk-4\.1-0/);
    assert.match(control, /libsodium23/);
  });

  it('installs, handles kestrova: links, starts under the X server and removes cleanly', async () => {
    execFileSync('dpkg', ['-i', deb], { stdio: 'ignore' });
    assert.ok(installedVersion());
    const entry = readFileSync(`/usr/share/applications/${APP_ID}.desktop`, 'utf8');
    assert.match(entry, /^MimeType=x-scheme-handler\/kestrova;$/m);
    assert.match(entry, /^Exec=\/usr\/bin\/kestrova %u$/m);

    // A user with no choices of their own gets the package's entry.
    const home = mkdtempSync(join(tmpdir(), 'kestrova-package-home-'));
    const userEnv = {
      PATH: process.env.PATH,
      HOME: home,
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_DATA_HOME: join(home, 'data'),
    };
    const handler = execFileSync('xdg-mime', ['query', 'default', 'x-scheme-handler/kestrova'], {
      env: userEnv,
      encoding: 'utf8',
    });
    assert.equal(handler.trim(), `${APP_ID}.desktop`);
    const manual = execFileSync('man', ['-P', 'cat', 'kestrova'], {
      encoding: 'utf8',
      env: { ...process.env, MANWIDTH: '80' },
    });
    assert.match(manual, /kestrova:\/\/approvals\//);

    const host = await startDesktopHost({ binary: '/usr/bin/kestrova' });
    try {
      assert.equal(await host.title(), 'Kestrova');
      await waitFor(backendHealthy, { what: 'the installed backend', timeout: 30000 });
      // This package was built without update settings: the check says so.
      const outcome = await waitFor(
        () => host.execute('return document.documentElement.dataset.updateOutcome || null'),
        { what: 'the update check to end' },
      );
      assert.equal(outcome, 'error');
      const check = await host.execute(
        "return window.__KESTROVA_HOST__.invoke('updater_check').then(() => 'ok', (e) => e.message)",
      );
      assert.equal(check, 'updates are not configured in this build');
    } finally {
      await host.stop();
      rmSync(home, { recursive: true, force: true });
    }

    execFileSync('dpkg', ['-r', 'kestrova'], { stdio: 'ignore' });
    assert.ok(!installedVersion());
    assert.ok(!existsSync('/usr/lib/kestrova'));
    assert.ok(!existsSync(`/usr/share/applications/${APP_ID}.desktop`));
  });

  it('signs an update of the installation folder with the release key', () => {
    const keys = join(work, 'keys');
    execFileSync('sh', ['-c', `mkdir -p ${keys} && cd ${keys} && minisign -G -W -p release.pub -s release.key`], {
      stdio: 'ignore',
    });
    const tree = join(work, 'tree');
    execFileSync('dpkg-deb', ['-x', deb, tree]);
    const out = join(work, 'update');
    execFileSync('scripts/package-update.sh', [join(tree, 'usr/lib/kestrova'), VERSION, out], {
      cwd: repoRoot,
      env: {
        ...process.env,
        KESTROVA_UPDATE_SECRET_KEY: join(keys, 'release.key'),
        KESTROVA_UPDATE_MANIFEST_URL: 'https://updates.example.org/kestrova/latest.json',
      },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    const archive = `kestrova-${VERSION}-linux-x86_64.tar.gz`;
    const manifest = JSON.parse(readFileSync(join(out, 'latest.json'), 'utf8'));
    assert.equal(manifest.version, VERSION);
    const entry = manifest.platforms['linux-x86_64'];
    assert.equal(entry.url, `https://updates.example.org/kestrova/${archive}`);
    const signature = Buffer.from(entry.signature, 'base64').toString();
    assert.equal(signature, readFileSync(join(out, `${archive}.minisig`), 'utf8'));
    assert.match(signature, new RegExp(`^trusted comment: .*\\bversion:${VERSION.replaceAll('.', '\\.')}$`, 'm'));
    // Prehashed (-H refuses anything else) and by this key.
    const verified = spawnSync('minisign', ['-V', '-H', '-p', join(keys, 'release.pub'), '-m', join(out, archive)]);
    assert.equal(verified.status, 0, String(verified.stderr));
    const listing = execFileSync('tar', ['-tzf', join(out, archive)], { encoding: 'utf8' });
    assert.match(listing, /^\.\/kestrova$/m);
    assert.match(listing, /^\.\/kestrova-backend$/m);
    assert.deepEqual(readdirSync(keys).sort(), ['release.key', 'release.pub']);
  });
});
