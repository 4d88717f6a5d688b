import { useEffect } from 'react';
import type { AccentIntensity } from './preferences';

export const accentValues: Record<AccentIntensity, { strength: string; glow: string }> = {
  low: { strength: '0.55', glow: '0.35' },
  normal: { strength: '0.85', glow: '0.55' },
  high: { strength: '1', glow: '0.85' },
};

export function applyAccentIntensity(intensity: AccentIntensity, root: HTMLElement = document.documentElement): void {
  const v = accentValues[intensity] ?? accentValues.normal;
  root.dataset.accent = intensity;
  root.style.setProperty('--accent-strength', v.strength);
  root.style.setProperty('--accent-glow', v.glow);
}

/** Hands the accent intensity to the style sheet whenever it changes. */
export function useAccentIntensity(intensity: AccentIntensity): void {
  useEffect(() => {
    applyAccentIntensity(intensity);
  }, [intensity]);
}
