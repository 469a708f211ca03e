import { FolderOpen, KeyRound, ShieldCheck, type LucideIcon } from 'lucide-react';
import { updateFirstRun } from './firstRun';
import './screens.css';

// Fixed English, like the operating systems' own prompts it prepares for.
const ITEMS: ReadonlyArray<{ icon: LucideIcon; title: string; body: string }> = [
  {
    icon: KeyRound,
    title: 'Keychain / credential access',
    body:
      'Kestrova reads your git tokens from the OS keychain to clone private repos. ' +
      'If you bring your own model-provider API key, it is stored there too. ' +
      'Click "Always Allow" when prompted so your OS only asks once.',
  },
  {
    icon: FolderOpen,
    title: 'Folder access',
    body:
      'When you pick a project folder, your OS may ask for permission to access that location. ' +
      'Click Allow — this is how Kestrova reads and writes your code.',
  },
];

/** What the operating system may ask, acknowledged once per installation. */
export function PermissionsScreen({ onDone }: { onDone: () => void }) {
  const acknowledge = () => {
    updateFirstRun({ permissionsSeen: true });
    onDone();
  };
  return (
    <main className="screen">
      <section className="screen__card" aria-labelledby="permissions-title">
        <span className="screen__badge" aria-hidden="true">
          <ShieldCheck size={28} strokeWidth={1.75} />
        </span>
        <h1 id="permissions-title" className="screen__title">
          A few things your OS may ask
        </h1>
        <p className="screen__subtitle">
          Kestrova works closely with your system. Here's what to expect so nothing catches you off guard.
        </p>
        <ul className="screen__rows permission-list">
          {ITEMS.map(({ icon: Icon, title, body }) => (
            <li key={title} className="permission">
              <span className="permission__icon" aria-hidden="true">
                <Icon size={18} strokeWidth={1.75} />
              </span>
              <span className="permission__text">
                <span className="permission__title">{title}</span>
                <span className="permission__body">{body}</span>
              </span>
            </li>
          ))}
        </ul>
        <div className="screen__actions">
          <span className="screen__spacer" />
          <button type="button" className="button button--primary" onClick={acknowledge}>
            Got it, let's go
          </button>
        </div>
      </section>
    </main>
  );
}
