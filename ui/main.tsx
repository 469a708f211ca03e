import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import { PlaceholderScreen } from './shell/PlaceholderScreen';

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <PlaceholderScreen />
    </StrictMode>,
  );
}
