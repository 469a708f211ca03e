import { useT, type TranslationKey } from '../i18n';
import { ProviderMark } from './marks';
import { AUTH_PROVIDERS, type AuthProvider } from './types';

const LABEL_KEYS: Record<AuthProvider, TranslationKey> = {
  github: 'signin.continueGithub',
  google: 'signin.continueGoogle',
};

export interface ProviderButtonsProps {
  disabled: boolean;
  onChoose: (provider: AuthProvider) => void;
}

/** "Continue with GitHub" and "Continue with Google". */
export function ProviderButtons({ disabled, onChoose }: ProviderButtonsProps) {
  const t = useT();
  return (
    <div className="account-providers">
      {AUTH_PROVIDERS.map((provider) => (
        <button
          key={provider}
          type="button"
          className={`account-button account-button--provider account-button--${provider}`}
          disabled={disabled}
          onClick={() => onChoose(provider)}
        >
          <ProviderMark provider={provider} />
          <span>{t(LABEL_KEYS[provider])}</span>
        </button>
      ))}
    </div>
  );
}
