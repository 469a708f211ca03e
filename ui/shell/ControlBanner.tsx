import { TriangleAlert } from 'lucide-react';
import { useT } from '../i18n';
import type { AppControl } from './appControl';
import './ControlBanner.css';
import { controlBannerContent } from './controlBanner';

/** Informs about a paused or outdated build; it disables nothing. */
export function ControlBanner({ control, currentVersion }: { control: AppControl; currentVersion: string }) {
  const t = useT();
  const content = controlBannerContent(control, currentVersion, t);
  if (!content) return null;
  return (
    <div className="control-banner" role="alert">
      <TriangleAlert className="control-banner__icon" size={16} strokeWidth={2} aria-hidden="true" />
      <strong className="control-banner__title">{content.title}</strong>
      <span className="control-banner__body">{content.body}</span>
    </div>
  );
}
