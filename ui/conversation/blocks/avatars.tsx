import { UserRound } from 'lucide-react';

/** The agent's mark: a violet four-pointed star with a soft glow. */
export function AgentAvatar() {
  return (
    <span className="avatar avatar--agent" aria-hidden="true">
      <svg width="16" height="16" viewBox="0 0 24 24">
        <path d="M12 1.5c.6 5.6 4.9 9.9 10.5 10.5-5.6.6-9.9 4.9-10.5 10.5C11.4 16.9 7.1 12.6 1.5 12 7.1 11.4 11.4 7.1 12 1.5Z" fill="currentColor" />
      </svg>
    </span>
  );
}

export function UserAvatar() {
  return (
    <span className="avatar avatar--user" aria-hidden="true">
      <UserRound size={15} strokeWidth={1.75} />
    </span>
  );
}
