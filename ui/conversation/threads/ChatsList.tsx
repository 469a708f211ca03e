// The rail's list of the project's conversations.

import { Plus, Trash2 } from 'lucide-react';
import { formatTimeAgo, type ConversationThread } from './threadStore';
import './ChatsList.css';

export interface ChatsListProps {
  threads: readonly ConversationThread[];
  activeThreadId: string | null;
  onNewThread: () => void;
  onSelectThread: (id: string) => void;
  onDeleteThread: (id: string) => void;
}

export function ChatsList({ threads, activeThreadId, onNewThread, onSelectThread, onDeleteThread }: ChatsListProps) {
  return (
    <div className="chats" data-testid="chats-list">
      <div className="chats__head">
        <button type="button" className="chats__new" title="New conversation" aria-label="New conversation" onClick={onNewThread}>
          <Plus size={14} strokeWidth={2} aria-hidden="true" />
          New conversation
        </button>
      </div>
      {threads.length === 0 ? (
        <p className="chats__empty">No conversations yet</p>
      ) : (
        <ul className="chats__list">
          {threads.map((thread) => (
            // Sibling buttons: deleting must not also select the row.
            <li key={thread.id} className={`chats__row${thread.id === activeThreadId ? ' chats__row--active' : ''}`}>
              <button
                type="button"
                className="chats__open"
                title={thread.title}
                aria-current={thread.id === activeThreadId ? 'true' : undefined}
                onClick={() => onSelectThread(thread.id)}
              >
                <span className="chats__title">{thread.title}</span>
                <span className="chats__age">{formatTimeAgo(thread.lastActiveAt)}</span>
              </button>
              <button
                type="button"
                className="chats__delete"
                title="Delete conversation"
                aria-label="Delete conversation"
                onClick={() => onDeleteThread(thread.id)}
              >
                <Trash2 size={13} strokeWidth={1.75} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
