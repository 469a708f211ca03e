// The first run in Chromium against the real backend: splash, tour, sign-in
// through the backend's local authorize page, consent, permissions and the
// workspace; a reload goes straight to the workspace, and signing out returns
// to sign-in. Screens are saved to e2e/artifacts/ along the way.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startAppInBrowser } from './support/app-in-browser.mjs';
import { completeLocalAuthorize } from './support/local-sign-in.mjs';
import { BACKEND } from './support/paths.mjs';
import { waitFor } from './support/process.mjs';
import { saveScreenshot } from './support/screenshots.mjs';

const heading = (page, name) => page.getByRole('heading', { name, exact: true });

describe('first run', { timeout: 120000 }, () => {
  let app;
  let ui;
  let browser;
  let page;
  before(async () => {
    app = await startAppInBrowser();
    ({ ui, browser } = app);
  });
  after(async () => {
    await app?.stop();
  });

  it('holds the splash while the status does not answer, and offers recovery after 45 s', async () => {
    const splash = await browser.context.newPage();
    await splash.route('**/api/auth/status', (route) => route.abort('connectionrefused'));
    await splash.clock.install();
    await splash.goto(ui.origin);
    await splash.clock.runFor(6000);
    assert.equal(await splash.getByRole('heading', { name: 'Kestrova' }).count(), 1);
    // The page's clock also runs on by itself, so the counter may be a step ahead.
    assert.match(await splash.getByTestId('splash-counter').textContent(), /^[6-9]s$/);
    assert.equal(await splash.locator('.splash__subtitle').textContent(), 'Loading AI dependencies…');
    assert.ok(await splash.locator('canvas').isVisible(), 'the falling glyphs are drawn');
    // The word mark's entry runs on real time, not on the page's clock.
    await new Promise((resolve) => setTimeout(resolve, 1200));
    await saveScreenshot(splash, 'first-run-splash.png');

    await splash.clock.runFor(40000);
    await splash.getByRole('button', { name: 'Keep waiting' }).waitFor();
    await saveScreenshot(splash, 'first-run-splash-stalled.png');
    await splash.getByRole('button', { name: 'Keep waiting' }).click();
    assert.equal(await splash.getByRole('button', { name: 'Keep waiting' }).count(), 0);
    await splash.close();
  });

  it('shows the tour first, and sign-in after skipping it', async () => {
    page = await browser.context.newPage();
    await page.goto(ui.origin);
    await heading(page, 'Welcome to Kestrova').waitFor();
    await page.waitForTimeout(400); // let the card's entry settle for the picture
    await saveScreenshot(page, 'first-run-tour.png');
    await page.getByRole('button', { name: 'Skip tour' }).click();
    await heading(page, 'Sign in to Kestrova').waitFor();
  });

  it('signs in through the local authorize page in a second page', async () => {
    const [authorize] = await Promise.all([
      browser.context.waitForEvent('page'),
      page.getByRole('button', { name: 'Continue with GitHub' }).click(),
    ]);
    await completeLocalAuthorize(authorize);
    await heading(page, 'A couple of preferences').waitFor({ timeout: 15000 });
    await authorize.close();
  });

  it('requires the terms on the consent screen and saves the choice with the account', async () => {
    await page.waitForTimeout(400);
    await saveScreenshot(page, 'first-run-consent.png');
    const proceed = page.getByRole('button', { name: 'Continue', exact: true });
    assert.equal(await proceed.isDisabled(), true);
    await page.getByText('Send anonymous usage and crash reports').click();
    assert.equal(await proceed.isDisabled(), true);
    await page.getByText('I accept the Kestrova terms of service').click();
    assert.equal(await proceed.isEnabled(), true);
    await proceed.click();
    await heading(page, 'A few things your OS may ask').waitFor();

    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('kestrova.firstRun')));
    assert.equal(stored.consentGiven, true);
    assert.equal(stored.telemetryOptIn, false);
    const preferences = await waitFor(async () => {
      const answer = await (await fetch(`${BACKEND}/api/account/preferences`)).json();
      return answer.telemetry_opt_in === false && answer;
    }, { what: 'the telemetry choice in the account preferences' });
    assert.equal(preferences.language, 'en');
  });

  it('acknowledges the permissions and opens the workspace', async () => {
    await page.waitForTimeout(400);
    await saveScreenshot(page, 'first-run-permissions.png');
    await page.getByRole('button', { name: "Got it, let's go" }).click();
    await page.getByTestId('workspace-frame').waitFor();
    await page.getByTestId('titlebar').waitFor();
    // Outside the host the window buttons are inert: pressing one breaks nothing.
    await page.getByRole('button', { name: 'Maximize' }).click();
    await page.waitForTimeout(400);
    await saveScreenshot(page, 'first-run-workspace.png');
  });

  it('goes straight to the workspace after a reload', async () => {
    await page.reload();
    await page.getByTestId('workspace-frame').waitFor();
    assert.equal(await heading(page, 'Welcome to Kestrova').count(), 0);
  });

  it('returns to sign-in after signing out', async () => {
    await page.getByTestId('account-entry').click();
    await page.getByRole('button', { name: 'Sign out' }).click();
    await heading(page, 'Sign in to Kestrova').waitFor({ timeout: 15000 });
  });
});
