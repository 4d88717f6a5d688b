import { useCallback, useLayoutEffect, useRef, type RefObject } from 'react';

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

/**
 * The focus handlers every modal layer gives its primitive: the focus moves to `initialFocus`
 * when one is given, and goes back to the opener on close; a caller's own handler runs first
 * and may prevent either.
 */
export function useLayerFocus(
  initialFocus: RefObject<HTMLElement | null> | undefined,
  onOpenAutoFocus: ((event: Event) => void) | undefined,
  onCloseAutoFocus: ((event: Event) => void) | undefined,
) {
  const returnFocus = useFocusReturn();
  return {
    onOpenAutoFocus: (event: Event) => {
      onOpenAutoFocus?.(event);
      if (!event.defaultPrevented && initialFocus?.current) {
        event.preventDefault();
        initialFocus.current.focus({ preventScroll: true });
      }
    },
    onCloseAutoFocus: (event: Event) => {
      onCloseAutoFocus?.(event);
      if (!event.defaultPrevented) returnFocus(event);
    },
  };
}

/** How a centred panel grows in from 96 % and 8 px lower, and back out. */
export const centredPanel = {
  initial: { opacity: 0, scale: 0.96, y: 8 },
  animate: { opacity: 1, scale: 1, y: 0 },
  exit: { opacity: 0, scale: 0.96, y: 8 },
  transition: { duration: 0.18, ease: easeOut },
} as const;

/** How every modal backdrop fades in and out. */
export const backdropFade = {
  initial: { opacity: 0 },
  animate: { opacity: 1 },
  exit: { opacity: 0 },
  transition: { duration: 0.18, ease: easeOut },
} as const;

/**
 * NB: the primitives' Escape does not always reach the topmost overlay: each open layer
 * listens on the document, and a lower layer that registered again after a newer one opened
 * takes the key for itself. Every overlay of ours therefore passes the key on to the topmost
 * open overlay (the last one in the page: each opens in a portal appended at the end), which
 * closes unless its own handler vetoes it. The key is handled once, whoever hears it.
 */
export const overlayAttribute = 'data-tw-overlay';

type EscapeHandler = (event: KeyboardEvent) => void;
// Keyed by the overlay's element, so a closed overlay's entry goes with its element.
const escapeHandlers = new WeakMap<Element, EscapeHandler>();
const handledKeys = new WeakSet<Event>();

/** Gives an Escape that reached any of our overlays to the topmost one, once. */
export function escapeToTopmost(event: KeyboardEvent) {
  if (!handledKeys.has(event)) {
    handledKeys.add(event);
    const open = document.querySelectorAll(`[${overlayAttribute}][data-state="open"]`);
    const topmost = open.length === 0 ? null : open[open.length - 1];
    const handler = topmost ? escapeHandlers.get(topmost) : undefined;
    handler?.(event);
  }
  // The primitive's own close of the layer that heard the key is never the one to run.
  event.preventDefault();
}

/**
 * What Escape does to one overlay (its caller's handler may veto, else it closes), as a ref
 * for the overlay's element: the primitives' portals put the element in the page a render
 * after the overlay mounts.
 */
export function useOverlayEscape(
  onEscapeKeyDown: ((event: KeyboardEvent) => void) | undefined,
  close: () => void,
) {
  const latest = useRef({ onEscapeKeyDown, close });
  latest.current = { onEscapeKeyDown, close };
  return useCallback((element: Element | null) => {
    if (!element) return;
    escapeHandlers.set(element, (event) => {
      const claimed = event.defaultPrevented;
      latest.current.onEscapeKeyDown?.(event);
      if (!claimed && event.defaultPrevented) return;
      latest.current.close();
    });
  }, []);
}
