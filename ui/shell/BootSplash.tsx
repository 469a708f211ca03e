import { useEffect, useState } from 'react';
import { useT } from '../i18n';
import './BootSplash.css';
import { MatrixRain } from './MatrixRain';
import { ProductIcon } from './ProductIcon';
import { counterLabel, splashSubtitle } from './splashSchedule';

const WORD_MARK = Array.from('Kestrova');

/** When letter `index` of the word mark starts its entry. */
export const letterDelayMs = (index: number) => 120 + 50 * index;

export interface BootSplashProps {
  stalled: boolean;
  onKeepWaiting: () => void;
  onRestart: () => void;
}

/** Shown until the backend first answers the sign-in status. */
export function BootSplash({ stalled, onKeepWaiting, onRestart }: BootSplashProps) {
  const t = useT();
  const [seconds, setSeconds] = useState(0);
  const [ready, setReady] = useState(false);

  useEffect(() => {
    const timer = setInterval(() => setSeconds((s) => s + 1), 1000);
    return () => clearInterval(timer);
  }, []);

  // Entry animations start on the first display frame, not while the page is still busy mounting.
  useEffect(() => {
    const frame = requestAnimationFrame(() => setReady(true));
    return () => cancelAnimationFrame(frame);
  }, []);

  const subtitle = splashSubtitle(seconds, stalled);
  const subtitleText =
    subtitle.kind === 'stalled'
      ? t('bootStalled.message')
      : subtitle.kind === 'intro'
        ? t('splash.subtitle')
        : subtitle.text;

  return (
    <main className={`splash${ready ? ' splash--ready' : ''}`} aria-busy={!stalled}>
      <MatrixRain className="splash__rain" />
      <div className="splash__veil" aria-hidden="true" />
      <section className="splash__card">
        <div className="splash__emblem" aria-hidden="true">
          <span className="splash__glow" />
          <span className="splash__orbit splash__orbit--outer" />
          <span className="splash__orbit splash__orbit--inner" />
          <ProductIcon size={76} className="splash__icon" />
        </div>
        <h1 className="splash__wordmark" aria-label="Kestrova">
          {WORD_MARK.map((letter, i) => (
            <span key={i} aria-hidden="true" style={{ animationDelay: `${letterDelayMs(i)}ms` }}>
              {letter}
            </span>
          ))}
        </h1>
        <p className={`splash__subtitle${stalled ? ' splash__subtitle--stalled' : ''}`} aria-live="polite">
          {subtitleText}
        </p>
        <p className="splash__counter" data-testid="splash-counter">
          {counterLabel(seconds)}
        </p>
        {stalled ? (
          <div className="splash__actions">
            <button type="button" className="button" onClick={onKeepWaiting}>
              {t('bootStalled.retry')}
            </button>
            <button type="button" className="button button--primary" onClick={onRestart}>
              {t('bootStalled.restart')}
            </button>
          </div>
        ) : (
          <div className="splash__progress" role="progressbar" aria-label={subtitleText}>
            <span />
          </div>
        )}
      </section>
    </main>
  );
}
