import { useEffect, useRef } from 'react';
import { drawRainFrame, fitDrops, shouldDrawFrame } from './matrixRain';
import { useReducedMotion } from './useReducedMotion';

/**
 * Falling glyphs on a canvas that covers its box, at most 28 frames a second,
 * sharp at the screen's pixel ratio. Draws nothing when reduced motion is asked for.
 */
export function MatrixRain({ className }: { className?: string }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const reduced = useReducedMotion();

  useEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx || reduced) return;

    let width = 0;
    let height = 0;
    let drops: number[] = [];
    let lastDrawn: number | null = null;
    let frame = 0;

    const fit = () => {
      const box = canvas.getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      width = box.width;
      height = box.height;
      canvas.width = Math.max(1, Math.round(width * ratio));
      canvas.height = Math.max(1, Math.round(height * ratio));
      // Draw in CSS pixels; the backing store carries the extra resolution.
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      drops = fitDrops(drops, width, height, Math.random);
    };

    const tick = (now: number) => {
      frame = requestAnimationFrame(tick);
      if (!shouldDrawFrame(now, lastDrawn)) return;
      lastDrawn = now;
      drawRainFrame(ctx, drops, width, height, Math.random);
    };

    fit();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(fit) : null;
    observer?.observe(canvas);
    // A move to a screen with another pixel ratio resizes nothing, but fires this.
    window.addEventListener('resize', fit);
    frame = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
      window.removeEventListener('resize', fit);
    };
  }, [reduced]);

  if (reduced) return null;
  return <canvas ref={canvasRef} className={className} aria-hidden="true" />;
}
