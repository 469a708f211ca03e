import { hasRuntime } from './bridge';

// Shown until the boot sequence and the workspace frame take over the root.
export function PlaceholderScreen() {
  return (
    <main className="placeholder">
      <h1 className="placeholder__brand">Kestrova</h1>
      <p className="placeholder__tagline">Agentic Development Environment</p>
      <p className="placeholder__runtime" data-testid="runtime">
        {hasRuntime() ? 'desktop host' : 'no runtime'}
      </p>
    </main>
  );
}
