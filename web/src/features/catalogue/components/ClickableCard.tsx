import type { KeyboardEvent } from 'react';

/**
 * Props that make an element act as one button while it holds other buttons (a <button>
 * cannot: nested buttons are invalid and browsers take them apart). Enter and Space on the
 * element itself activate it; keys on the buttons inside stay theirs.
 */
export function clickableProps(onActivate: () => void, label?: string) {
  return {
    role: 'button' as const,
    tabIndex: 0,
    'aria-label': label,
    onClick: onActivate,
    onKeyDown: (e: KeyboardEvent) => {
      if (e.target !== e.currentTarget) return;
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        onActivate();
      }
    },
  };
}

