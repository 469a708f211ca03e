import { hasRuntime } from '../shared';

/** Which runtime the page found; the browser and desktop-host checks read it. */
export function RuntimeMarker() {
  return (
    <span hidden data-testid="runtime">
      {hasRuntime() ? 'desktop host' : 'no runtime'}
    </span>
  );
}
