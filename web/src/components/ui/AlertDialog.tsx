/**
 * AlertDialog — the base of questions that need an answer: the confirmation prompt and any
 * "are you sure" of a view.
 *
 *   <AlertDialog open={open} onOpenChange={(next) => { if (!next) answer(false); }}>
 *     <AlertDialogContent level={60} initialFocus={confirmRef}>
 *       <AlertDialogTitle>Remove pack?</AlertDialogTitle>
 *       <AlertDialogDescription>…</AlertDialogDescription>
 *       <AlertDialogCancel asChild><button …>Cancel</button></AlertDialogCancel>
 *       <AlertDialogAction asChild><button ref={confirmRef} onClick={() => answer(true)}>Remove</button></AlertDialogAction>
 *     </AlertDialogContent>
 *   </AlertDialog>
 *
 * Built on the Radix alert dialog: the focus moves in (to the Cancel button unless
 * `initialFocus` names another) and is trapped, Escape answers through onOpenChange(false),
 * and on close the focus goes back to the element that had it when the question opened. No
 * key handler of its own: Enter presses whichever button has the focus, so Enter confirms only
 * while the confirm button is focused. A press outside is ignored unless `cancelOnBackdrop`
 * is set, in which case a click on the backdrop cancels. `level` as for Dialog.
 */
import { createContext, useContext, type ComponentPropsWithoutRef, type ReactNode, type RefObject } from 'react';
import * as AlertPrimitive from '@radix-ui/react-alert-dialog';
import { AnimatePresence, motion } from 'motion/react';
import { mergeClasses } from './mergeClasses';
import { backdropFade, centredPanel, escapeToTopmost, levelClass, overlayAttribute, useLayerFocus, useOverlayEscape, type OverlayLevel } from './overlay';

interface AlertState {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}
const StateContext = createContext<AlertState>({ open: false, onOpenChange: () => {} });

export function AlertDialog({ open, onOpenChange, children }: AlertState & { children: ReactNode }) {
  return (
    <AlertPrimitive.Root open={open} onOpenChange={onOpenChange}>
      <StateContext.Provider value={{ open, onOpenChange }}>{children}</StateContext.Provider>
    </AlertPrimitive.Root>
  );
}

export const AlertDialogTitle = AlertPrimitive.Title;
export const AlertDialogDescription = AlertPrimitive.Description;
export const AlertDialogAction = AlertPrimitive.Action;
export const AlertDialogCancel = AlertPrimitive.Cancel;

type ContentProps = Omit<ComponentPropsWithoutRef<typeof AlertPrimitive.Content>, 'asChild' | 'forceMount' | 'onDrag' | 'onDragStart' | 'onDragEnd' | 'onAnimationStart'>;

export interface AlertDialogContentProps extends ContentProps {
  level: OverlayLevel;
  initialFocus?: RefObject<HTMLElement | null>;
  cancelOnBackdrop?: boolean;
  backdropTestId?: string;
}

export function AlertDialogContent(props: AlertDialogContentProps) {
  const { open } = useContext(StateContext);
  return <AnimatePresence>{open && <AlertLayer key="layer" {...props} />}</AnimatePresence>;
}

function AlertLayer({ level, initialFocus, cancelOnBackdrop, backdropTestId, className, children, onOpenAutoFocus, onCloseAutoFocus, onEscapeKeyDown, ...rest }: AlertDialogContentProps) {
  const { onOpenChange } = useContext(StateContext);
  const focus = useLayerFocus(initialFocus, onOpenAutoFocus, onCloseAutoFocus);
  const escapeRef = useOverlayEscape(onEscapeKeyDown, () => onOpenChange(false));
  return (
    <AlertPrimitive.Portal forceMount>
      <AlertPrimitive.Overlay forceMount asChild>
        <motion.div
          data-testid={backdropTestId}
          className={mergeClasses('fixed inset-0 bg-black/65 backdrop-blur-sm', levelClass[level])}
          onClick={cancelOnBackdrop ? () => onOpenChange(false) : undefined}
          {...backdropFade}
        />
      </AlertPrimitive.Overlay>
      <div className={mergeClasses('pointer-events-none fixed inset-0 flex items-center justify-center p-6', levelClass[level])}>
        <AlertPrimitive.Content
          forceMount
          asChild
          ref={escapeRef}
          aria-modal="true"
          aria-describedby={undefined}
          {...{ [overlayAttribute]: '' }}
          {...rest}
          onEscapeKeyDown={escapeToTopmost}
          {...focus}
        >
          <motion.div
            {...centredPanel}
            className={mergeClasses(
              'pointer-events-auto relative w-full max-w-md rounded-2xl border border-white/10 bg-ink-900/95 p-6 shadow-[0_24px_60px_-18px_rgba(0,0,0,0.8)] outline-none',
              className,
            )}
          >
            {children}
          </motion.div>
        </AlertPrimitive.Content>
      </div>
    </AlertPrimitive.Portal>
  );
}
