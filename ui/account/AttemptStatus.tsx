import { useT } from '../i18n';
import type { SignInAttempt } from './useSignInAttempt';

export interface AttemptStatusProps {
  attempt: SignInAttempt;
  onRetry: () => void;
}

/** The line under the provider buttons: opening, or a failure with "Try again". */
export function AttemptStatus({ attempt, onRetry }: AttemptStatusProps) {
  const t = useT();
  if (attempt.phase === 'opening') {
    return (
      <p className="account-attempt" role="status">
        {t('signin.opening')}
      </p>
    );
  }
  if (attempt.phase !== 'incomplete' && attempt.phase !== 'failed') return null;
  return (
    <div className="account-attempt account-attempt--failed">
      <p className="account-attempt__message" role="alert">
        {attempt.phase === 'incomplete' ? t('signin.failed') : attempt.message}
      </p>
      <button type="button" className="account-button account-button--quiet" onClick={onRetry}>
        {t('signin.retry')}
      </button>
    </div>
  );
}
