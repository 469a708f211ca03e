import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { applyLanguage, useT } from './index';

afterEach(() => {
  cleanup();
  applyLanguage('en');
});

function SignedInAs({ email }: { email: string }) {
  const t = useT();
  return <p>{t('account.signedInAs', { email })}</p>;
}

it('redraws with the new language at once and shows values as plain text', () => {
  render(<SignedInAs email="<b>ana</b>@example.com" />);
  expect(screen.getByText('Signed in as <b>ana</b>@example.com')).toBeTruthy();

  act(() => applyLanguage('es'));

  expect(screen.getByText('Sesión iniciada como <b>ana</b>@example.com')).toBeTruthy();
  expect(document.querySelector('b')).toBeNull();
});
