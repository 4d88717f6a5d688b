import { useLayoutEffect, useRef } from 'react';

/**
 * Stacking levels of the shell's overlays, lowest first. Equal levels stack in the order the
 * overlays open. Game console and drawer backdrops 40; drawer panels, toasts 50; the add-mod
 * dialog 55; the confirmation prompt, the Microsoft account and new-instance dialogs 60; the
 * editor terms dialog 65. The user menu's drop-down is 40.
 */
export type OverlayLevel = 40 | 50 | 55 | 60 | 65;

// Spelled out so the style sheet's class scanner sees every class.
export const levelClass: Record<OverlayLevel, string> = {
  40: 'z-40',
  50: 'z-50',
  55: 'z-55',
  60: 'z-60',
  65: 'z-65',
};

/** Eases as the theme names it (ease-out), shared by every overlay's entry and exit. */
export const easeOut = [0, 0, 0.2, 1] as const;

/**
 * Remembers the element that had the focus when an overlay mounted and gives it back on close.
 * The primitives return focus to their own trigger only; most of our dialogs open from a
 * button elsewhere (a row's "Remove", a sidebar tab), which would otherwise leave the focus on
 * the page body after the dialog closes.
 */
export function useFocusReturn() {
  const opener = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const el = document.activeElement;
    opener.current = el instanceof HTMLElement && el !== document.body ? el : null;
  }, []);
  return (event: Event) => {
    const el = opener.current;
    if (el && el.isConnected) {
      event.preventDefault();
      el.focus({ preventScroll: true });
    }
  };
}
