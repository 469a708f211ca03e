import { useId } from 'react';

/** The built-in vector logo: a K whose upper arm is a kestrel's wing. */
export function LogoMark({ size = 40, className }: { size?: number; className?: string }) {
  const id = useId();
  const tile = `${id}-tile`;
  const mark = `${id}-mark`;
  const sheen = `${id}-sheen`;
  return (
    <svg className={className} width={size} height={size} viewBox="0 0 64 64" aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id={tile} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#241c3a" />
          <stop offset="1" stopColor="#101016" />
        </linearGradient>
        {/* In user space: a gradient on the bare vertical stroke has no box of its own. */}
        <linearGradient id={mark} gradientUnits="userSpaceOnUse" x1="16" y1="12" x2="48" y2="52">
          <stop offset="0" stopColor="#d6ccff" />
          <stop offset="0.45" stopColor="#a78bfa" />
          <stop offset="1" stopColor="#7c3aed" />
        </linearGradient>
        <radialGradient id={sheen} cx="0.3" cy="0.2" r="0.8">
          <stop offset="0" stopColor="#8b5cf6" stopOpacity="0.35" />
          <stop offset="1" stopColor="#8b5cf6" stopOpacity="0" />
        </radialGradient>
      </defs>
      <rect x="2" y="2" width="60" height="60" rx="16" fill={`url(#${tile})`} />
      <rect x="2" y="2" width="60" height="60" rx="16" fill={`url(#${sheen})`} />
      <rect x="2.5" y="2.5" width="59" height="59" rx="15.5" fill="none" stroke="#a78bfa" strokeOpacity="0.35" />
      <path d="M21 15.5v33" stroke={`url(#${mark})`} strokeWidth="6.5" strokeLinecap="round" />
      <path d="M25 33.5C31 24 38.5 17.5 48.5 13.5C45.5 23 38 30.5 29 35.5Z" fill={`url(#${mark})`} />
      <path d="M29.5 35.5L45 48.5" stroke={`url(#${mark})`} strokeWidth="6.5" strokeLinecap="round" />
    </svg>
  );
}
