import { startBackend } from './backend.mjs';
import { launchChromium } from './chromium.mjs';
import { serveUi } from './static-server.mjs';

// The UI build served on loopback, the real backend allowing its origin, and
// a fresh Chromium: what every browser journey starts from.
export async function startAppInBrowser({ backendEnv = {} } = {}) {
  const ui = await serveUi();
  const backend = await startBackend({ allowedOrigins: [ui.origin], env: backendEnv }).catch(async (error) => {
    await ui.close();
    throw error;
  });
  const browser = await launchChromium();
  return {
    ui,
    backend,
    browser,
    async stop() {
      await browser.close();
      await backend.stop();
      await ui.close();
    },
  };
}
