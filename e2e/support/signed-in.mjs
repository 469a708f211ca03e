import { BACKEND } from './paths.mjs';

// Signs a local account in through the backend's own authorize page, the way
// the browser would: start an attempt, post the page's form, poll once.
export async function signInLocally({ email = 'ada@example.com', name = 'Ada Lovelace' } = {}) {
  const start = await fetch(`${BACKEND}/api/auth/start`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ provider: 'github' }),
  });
  if (!start.ok) throw new Error(`sign-in start: ${start.status} ${await start.text()}`);
  const { state } = await start.json();
  const form = new URLSearchParams({ state, email, display_name: name, action: 'continue' });
  const authorize = await fetch(`${BACKEND}/auth/local/authorize`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: form,
    redirect: 'manual',
  });
  if (authorize.status >= 400) throw new Error(`authorize: ${authorize.status} ${await authorize.text()}`);
  const poll = await fetch(`${BACKEND}/api/auth/poll`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ state }),
  });
  const answer = await poll.json();
  if (answer.status !== 'signed_in') throw new Error(`sign-in poll: ${JSON.stringify(answer)}`);
}

// Marks the first-run screens as done in every page of the context, so a
// journey that is not about them starts in the workspace.
export async function skipFirstRun(context) {
  await context.addInitScript(() => {
    if (localStorage.getItem('kestrova.firstRun') === null) {
      localStorage.setItem(
        'kestrova.firstRun',
        JSON.stringify({ tourSeen: true, consentGiven: true, telemetryOptIn: false, permissionsSeen: true }),
      );
    }
  });
}
