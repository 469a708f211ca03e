import { useT } from '../../i18n';
import { AgentAvatar } from './avatars';

/** Three pulsing dots after the agent's avatar while a reply is on its way. */
export function ThinkingIndicator() {
  const t = useT();
  return (
    <div className="turn turn--thinking" role="status" aria-label={t('thread.thinking')} data-testid="thinking">
      <AgentAvatar />
      <span className="thinking">
        <span className="thinking__dot" />
        <span className="thinking__dot" />
        <span className="thinking__dot" />
      </span>
    </div>
  );
}
