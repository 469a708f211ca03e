import { useEffect, useState, type MouseEvent, type ReactNode } from 'react';
import { hostWindow, HOST_EVENTS, subscribe } from '../shared';
import { isMacUserAgent } from './titleBarLayout';
import './TitleBar.css';

/** The window's maximized state: read once, then again after every resize. */
function useMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let live = true;
    const read = () => void hostWindow.isMaximized().then((value) => live && setMaximized(value));
    read();
    const stop = subscribe(HOST_EVENTS.resized, read);
    return () => {
      live = false;
      stop();
    };
  }, []);
  return maximized;
}

// A press on the bar drags the window; a press on a control must not.
const keepFromDrag = (event: MouseEvent) => event.stopPropagation();

function startDrag(event: MouseEvent) {
  if (event.button !== 0) return;
  hostWindow.startDragging();
}

function Glyph({ children }: { children: ReactNode }) {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" focusable="false">
      {children}
    </svg>
  );
}

function WindowsControls({ maximized }: { maximized: boolean }) {
  const zoom = maximized ? 'Restore' : 'Maximize';
  return (
    <div className="titlebar__controls" onMouseDown={keepFromDrag}>
      <button
        type="button"
        className="titlebar__button"
        aria-label="Minimize"
        title="Minimize"
        onClick={hostWindow.minimize}
      >
        <Glyph>
          <rect x="0" y="4.5" width="10" height="1" fill="currentColor" />
        </Glyph>
      </button>
      <button
        type="button"
        className="titlebar__button"
        aria-label={zoom}
        title={zoom}
        onClick={hostWindow.toggleMaximize}
      >
        <Glyph>
          {maximized ? (
            <>
              <rect x="0.5" y="2.5" width="7" height="7" fill="none" stroke="currentColor" />
              <path d="M2.5 2.5V0.5h7v7h-2" fill="none" stroke="currentColor" />
            </>
          ) : (
            <rect x="0.5" y="0.5" width="9" height="9" fill="none" stroke="currentColor" />
          )}
        </Glyph>
      </button>
      <button
        type="button"
        className="titlebar__button titlebar__button--close"
        aria-label="Close"
        title="Close"
        onClick={hostWindow.close}
      >
        <Glyph>
          <path d="M0.5 0.5l9 9M9.5 0.5l-9 9" stroke="currentColor" strokeWidth="1.1" />
        </Glyph>
      </button>
    </div>
  );
}

// The Mac layout keeps its three labels whatever the window's state.
function MacControls() {
  return (
    <div className="titlebar__lights" onMouseDown={keepFromDrag}>
      <button
        type="button"
        className="titlebar__light titlebar__light--close"
        aria-label="Close"
        title="Close"
        onClick={hostWindow.close}
      />
      <button
        type="button"
        className="titlebar__light titlebar__light--minimize"
        aria-label="Minimize"
        title="Minimize"
        onClick={hostWindow.minimize}
      />
      <button
        type="button"
        className="titlebar__light titlebar__light--maximize"
        aria-label="Maximize"
        title="Maximize"
        onClick={hostWindow.toggleMaximize}
      />
    </div>
  );
}

export interface TitleBarProps {
  /** Over a full-window screen: transparent and without the title, but still a drag area. */
  overlay?: boolean;
  userAgent?: string;
}

/** The window's own title bar: drag area plus minimize, maximize/restore and close. */
export function TitleBar({ overlay = false, userAgent = navigator.userAgent }: TitleBarProps) {
  const maximized = useMaximized();
  const mac = isMacUserAgent(userAgent);
  const className = ['titlebar', mac && 'titlebar--mac', overlay && 'titlebar--overlay'].filter(Boolean).join(' ');
  return (
    <header className={className} onMouseDown={startDrag} data-testid="titlebar">
      {mac && <MacControls />}
      {!overlay && <span className="titlebar__title">Kestrova</span>}
      {!mac && <WindowsControls maximized={maximized} />}
    </header>
  );
}
