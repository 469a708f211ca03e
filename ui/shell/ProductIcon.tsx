import { useState } from 'react';
import iconUrl from '../../assets/kestrova-icon.png';
import { LogoMark } from '../shared';

/** The embedded product image, or the vector logo when the image cannot be loaded. */
export function ProductIcon({ size = 40, className }: { size?: number; className?: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return <LogoMark size={size} className={className} />;
  return (
    <img
      className={className}
      src={iconUrl}
      width={size}
      height={size}
      alt=""
      draggable={false}
      onError={() => setFailed(true)}
    />
  );
}
