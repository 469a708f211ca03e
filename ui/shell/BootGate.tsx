// The full-window screens before the workspace: the splash while the backend
// starts, the welcome tour, sign-in, consent and permissions, in that order.

import { preferencesStore, SignInScreen } from '../account';
import { BootSplash } from './BootSplash';
import { ConsentScreen } from './ConsentScreen';
import type { BootScreen } from './gating';
import { PermissionsScreen } from './PermissionsScreen';
import { RuntimeMarker } from './RuntimeMarker';
import { TitleBar } from './TitleBar';
import type { AppSession } from './useAppSession';
import { WelcomeTour } from './WelcomeTour';

export interface BootGateProps {
  screen: Exclude<BootScreen, 'workspace'>;
  session: AppSession;
}

export function BootGate({ screen, session }: BootGateProps) {
  return (
    <div className="app-window">
      <TitleBar overlay />
      {screen === 'splash' && (
        <BootSplash stalled={session.stalled} onKeepWaiting={session.keepWaiting} onRestart={session.restart} />
      )}
      {screen === 'tour' && <WelcomeTour onDone={session.rereadFirstRun} />}
      {screen === 'signin' && <SignInScreen onSignedIn={session.signedIn} />}
      {screen === 'consent' && (
        <ConsentScreen savePreferences={(change) => preferencesStore.save(change)} onDone={session.rereadFirstRun} />
      )}
      {screen === 'permissions' && <PermissionsScreen onDone={session.rereadFirstRun} />}
      <RuntimeMarker />
    </div>
  );
}
