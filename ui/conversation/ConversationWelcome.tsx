// What an empty conversation shows: what the agent will do with the project,
// and, while the offline agent answers, what that agent understands.

import { Sparkles } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useT } from '../i18n';
import { OFFLINE_PROVIDER, type ModelChoice, type ModelSettingsClient } from './composer/ModelPicker';

export interface ConversationWelcomeProps {
  projectName: string;
  settings: ModelSettingsClient;
}

export function ConversationWelcome({ projectName, settings }: ConversationWelcomeProps) {
  const t = useT();
  const [answering, setAnswering] = useState<ModelChoice | null>(null);
  useEffect(() => {
    const controller = new AbortController();
    settings.answering?.(controller.signal).then(
      (who) => !controller.signal.aborted && setAnswering(who),
      () => {},
    );
    return () => controller.abort();
  }, [settings]);

  return (
    <div className="welcome" data-testid="conversation-welcome">
      <div className="welcome__body">
        <div className="welcome__mark" aria-hidden="true">
          <Sparkles size={20} strokeWidth={1.75} />
        </div>
        <h2 className="welcome__title">{t('conversation.welcome.title', { project: projectName })}</h2>
        <p className="welcome__lead">{t('conversation.welcome.lead')}</p>
        <ol className="welcome__steps">
          <li>{t('conversation.welcome.stepBrief')}</li>
          <li>{t('conversation.welcome.stepDocs')}</li>
          <li>{t('conversation.welcome.stepCode')}</li>
        </ol>
        {answering?.provider === OFFLINE_PROVIDER && (
          <p className="welcome__offline" data-testid="welcome-offline">
            {t('conversation.welcome.offline')}
          </p>
        )}
      </div>
    </div>
  );
}
