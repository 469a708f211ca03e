import { useState } from 'react';
import { useT } from '../i18n';
import { captureEvent } from '../telemetry';
import { updateFirstRun } from './firstRun';
import { ProductIcon } from './ProductIcon';
import './screens.css';

export const TOUR_SLIDES = ['intro', 'bmad', 'prereq'] as const;

/** Three slides before sign-in; finishing or skipping marks the tour as seen. */
export function WelcomeTour({ onDone }: { onDone: () => void }) {
  const t = useT();
  const [index, setIndex] = useState(0);
  const slide = TOUR_SLIDES[index]!;
  const last = index === TOUR_SLIDES.length - 1;

  const finish = (event: 'tour_skipped' | 'tour_completed') => {
    updateFirstRun({ tourSeen: true });
    captureEvent(event, { slide_index: index, slide_count: TOUR_SLIDES.length });
    onDone();
  };

  return (
    <main className="screen">
      <section className="screen__card screen__card--tour" aria-labelledby="tour-title">
        <ProductIcon size={56} className="screen__logo" />
        {/* Keyed by slide so each one plays its entry again. */}
        <div key={slide} className="tour__slide">
          <h1 id="tour-title" className="screen__title">
            {t(`tour.slides.${slide}.title`)}
          </h1>
          <p className="screen__body">{t(`tour.slides.${slide}.body`)}</p>
        </div>
        <ol className="tour__dots" aria-label={`${index + 1} / ${TOUR_SLIDES.length}`}>
          {TOUR_SLIDES.map((name, i) => (
            <li
              key={name}
              className={i === index ? 'tour__dot tour__dot--current' : 'tour__dot'}
              aria-current={i === index ? 'step' : undefined}
            />
          ))}
        </ol>
        <div className="screen__actions">
          <button type="button" className="button button--ghost" onClick={() => finish('tour_skipped')}>
            {t('tour.skip')}
          </button>
          <span className="screen__spacer" />
          {index > 0 && (
            <button type="button" className="button" onClick={() => setIndex(index - 1)}>
              {t('tour.back')}
            </button>
          )}
          <button
            type="button"
            className="button button--primary"
            onClick={() => (last ? finish('tour_completed') : setIndex(index + 1))}
          >
            {last ? t('tour.done') : t('tour.next')}
          </button>
        </div>
      </section>
    </main>
  );
}
