/**
 * Dialog — the base of every modal dialog and drawer in the interface.
 *
 *   <Dialog open={open} onOpenChange={(next) => { if (!next) close(); }}>
 *     <DialogContent level={60} className="max-w-md p-6">
 *       <DialogTitle className="text-base font-semibold text-white">Title</DialogTitle>
 *       <DialogDescription className="text-[13px] text-ink-100/75">Body</DialogDescription>
 *       <DialogClose asChild><button type="button">Cancel</button></DialogClose>
 *     </DialogContent>
 *   </Dialog>
 *
 * The Radix dialog primitive underneath moves the focus into the panel (the first focusable
 * element, or `initialFocus`), keeps Tab and Shift+Tab inside it, hides the rest of the page
 * from assistive technology and the pointer, and asks to close (onOpenChange(false)) on Escape
 * and on a press on the backdrop. On close the focus goes back to the element that had it when
 * the dialog opened. Escape reaches only the topmost dialog, so a prompt over a dialog closes
 * alone.
 *
 * - `level`: the stacking level from the shell's overlay table (see overlay.ts); a drawer
 *   passes `{ backdrop: 40, panel: 50 }`.
 * - `placement="right"`: a drawer docked to the right edge, sliding in from it; the default
 *   is a panel centred with 24 px around it that grows in from 96 % and 8 px lower (0.18 s).
 * - `motion` replaces the panel's entry/exit animation when a dialog's own design names one.
 * - A dialog that must not close right now (a running job) simply ignores onOpenChange(false);
 *   `dismissOnBackdrop={false}` keeps the backdrop inert.
 * - Give every dialog a DialogTitle (or an aria-label on DialogContent): it names the dialog.
 */
import { createContext, useContext, type ComponentPropsWithoutRef, type ReactNode, type RefObject } from 'react';
import * as DialogPrimitive from '@radix-ui/react-dialog';
import { AnimatePresence, motion, type HTMLMotionProps } from 'motion/react';
import { mergeClasses } from './mergeClasses';
import { backdropFade, centredPanel, escapeToTopmost, levelClass, overlayAttribute, useLayerFocus, useOverlayEscape, type OverlayLevel } from './overlay';

const OpenContext = createContext(false);
const CloseContext = createContext<() => void>(() => {});

export interface DialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  children: ReactNode;
}

export function Dialog({ open, onOpenChange, children }: DialogProps) {
  return (
    <DialogPrimitive.Root open={open} onOpenChange={onOpenChange}>
      <OpenContext.Provider value={open}>
        <CloseContext.Provider value={() => onOpenChange(false)}>{children}</CloseContext.Provider>
      </OpenContext.Provider>
    </DialogPrimitive.Root>
  );
}

export const DialogTrigger = DialogPrimitive.Trigger;
export const DialogClose = DialogPrimitive.Close;
export const DialogTitle = DialogPrimitive.Title;
export const DialogDescription = DialogPrimitive.Description;

export type PanelMotion = Pick<HTMLMotionProps<'div'>, 'initial' | 'animate' | 'exit' | 'transition'>;

const centred: PanelMotion = centredPanel;

const drawer: PanelMotion = {
  initial: { x: '100%' },
  animate: { x: 0 },
  exit: { x: '100%' },
  transition: { type: 'spring', stiffness: 320, damping: 34 },
};

type ContentProps = Omit<ComponentPropsWithoutRef<typeof DialogPrimitive.Content>, 'asChild' | 'forceMount' | 'onDrag' | 'onDragStart' | 'onDragEnd' | 'onAnimationStart'>;

export interface DialogContentProps extends ContentProps {
  level: OverlayLevel | { backdrop: OverlayLevel; panel: OverlayLevel };
  placement?: 'center' | 'right';
  /** The element that takes the focus when the dialog opens. */
  initialFocus?: RefObject<HTMLElement | null>;
  backdropClassName?: string;
  backdropTestId?: string;
  dismissOnBackdrop?: boolean;
  motion?: PanelMotion;
}

export function DialogContent(props: DialogContentProps) {
  const open = useContext(OpenContext);
  return <AnimatePresence>{open && <DialogLayer key="layer" {...props} />}</AnimatePresence>;
}

function DialogLayer({
  level,
  placement = 'center',
  initialFocus,
  backdropClassName,
  backdropTestId,
  dismissOnBackdrop = true,
  motion: panelMotion,
  className,
  children,
  onOpenAutoFocus,
  onCloseAutoFocus,
  onPointerDownOutside,
  onEscapeKeyDown,
  ...rest
}: DialogContentProps) {
  const focus = useLayerFocus(initialFocus, onOpenAutoFocus, onCloseAutoFocus);
  const close = useContext(CloseContext);
  const escapeRef = useOverlayEscape(onEscapeKeyDown, close);
  const levels = typeof level === 'number' ? { backdrop: level, panel: level } : level;
  const right = placement === 'right';
  const look = panelMotion ?? (right ? drawer : centred);
  return (
    <DialogPrimitive.Portal forceMount>
      <DialogPrimitive.Overlay forceMount asChild>
        <motion.div
          data-testid={backdropTestId}
          className={mergeClasses('fixed inset-0 bg-black/65 backdrop-blur-sm', levelClass[levels.backdrop], backdropClassName)}
          {...backdropFade}
        />
      </DialogPrimitive.Overlay>
      {/* The frame lets presses through to the backdrop; only the panel takes the pointer. */}
      <div
        className={mergeClasses(
          'pointer-events-none fixed inset-0 flex',
          right ? 'justify-end' : 'items-center justify-center p-6',
          levelClass[levels.panel],
        )}
      >
        <DialogPrimitive.Content
          forceMount
          asChild
          ref={escapeRef}
          aria-modal="true"
          aria-describedby={undefined}
          {...{ [overlayAttribute]: '' }}
          {...rest}
          onEscapeKeyDown={escapeToTopmost}
          {...focus}
          onPointerDownOutside={(event) => {
            onPointerDownOutside?.(event);
            if (!dismissOnBackdrop) event.preventDefault();
          }}
        >
          <motion.div
            {...look}
            className={mergeClasses(
              'pointer-events-auto relative outline-none',
              right
                ? 'h-full w-full max-w-xl border-l border-white/10 bg-ink-900/95 shadow-[0_24px_60px_-18px_rgba(0,0,0,0.8)] backdrop-blur-xl'
                : 'w-full max-w-md rounded-2xl border border-white/10 bg-ink-900/95 shadow-[0_24px_60px_-18px_rgba(0,0,0,0.8)]',
              className,
            )}
          >
            {children}
          </motion.div>
        </DialogPrimitive.Content>
      </div>
    </DialogPrimitive.Portal>
  );
}
