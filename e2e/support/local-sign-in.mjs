// Completes the backend's local authorize page, which stands in for GitHub and
// Google on machines that cannot reach them: confirm a local account's e-mail
// address and display name, then continue.
export async function completeLocalAuthorize(page, { email = 'ada@example.com', name = 'Ada Lovelace' } = {}) {
  await page.waitForLoadState('domcontentloaded');
  await page.getByLabel('E-mail address').fill(email);
  await page.getByLabel('Display name').fill(name);
  await page.getByRole('button', { name: 'Continue', exact: true }).click();
}
