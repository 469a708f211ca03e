import { AgentAvatar } from './avatars';

/** Three pulsing dots after the agent's avatar while a reply is on its way. */
export function ThinkingIndicator() {
  return (
    <div className="turn turn--thinking" role="status" aria-label="thinking" data-testid="thinking">
      <AgentAvatar />
      <span className="thinking">
        <span className="thinking__dot" />
        <span className="thinking__dot" />
        <span className="thinking__dot" />
      </span>
    </div>
  );
}
