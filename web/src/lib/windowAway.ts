import { useSyncExternalStore } from 'react';

/**
 * Whether the window is out of the user's sight: hidden (minimised, another workspace) or in
 * the background behind another window. Decorative motion rests meanwhile: the style sheet
 * pauses its loops under `data-window-away` on the root element, and timers that only
 * decorate (the Discover carousel) hold.
 */
export function isWindowAway(): boolean {
  return document.visibilityState === 'hidden' || away;
}

let away = false;
const listeners = new Set<() => void>();

function publish() {
  const now = isWindowAway();
  if (now) document.documentElement.setAttribute('data-window-away', '');
  else document.documentElement.removeAttribute('data-window-away');
  for (const l of listeners) l();
}

/** Follows the window's visibility and focus from now on; called once at start. */
export function watchWindowAway(): void {
  // Only a focus change seen as it happens counts: a window that never had focus (a test's
  // display without a window manager) is not taken to be in the background.
  window.addEventListener('blur', () => {
    away = true;
    publish();
  });
  window.addEventListener('focus', () => {
    away = false;
    publish();
  });
  document.addEventListener('visibilitychange', publish);
  publish();
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** `isWindowAway` as React state. */
export function useWindowAway(): boolean {
  return useSyncExternalStore(subscribe, isWindowAway, () => false);
}
