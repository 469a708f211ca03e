import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../assets/fonts.css';
import '../assets/theme.css';
import '../assets/controls.css';
import { AppRoot, rememberedTelemetryChoice } from './shell';
import { startUpdateCheck } from './update';
import { startTelemetry } from './telemetry';

// First, so that errors while drawing are reported; it records `app_started`
// and waits for nothing.
void startTelemetry(rememberedTelemetryChoice());

// Started, never awaited: nothing on the page waits for an update.
startUpdateCheck();

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
