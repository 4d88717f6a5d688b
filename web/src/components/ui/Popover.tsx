/**
 * Popover — a small non-modal panel anchored to a button (pickers, hints with controls).
 *
 *   <Popover>
 *     <PopoverTrigger asChild><button type="button">…</button></PopoverTrigger>
 *     <PopoverContent align="start" className="w-64 p-3">…</PopoverContent>
 *   </Popover>
 *
 * The Radix popover underneath moves the focus into the panel on open, closes on Escape and
 * on a press outside, and gives the focus back to the trigger. Tab may leave the panel (it is
 * not modal). Controlled use: pass `open` and `onOpenChange` to Popover. `level` as for Dialog.
 */
import { createContext, useContext, useState, type ComponentPropsWithoutRef, type ReactNode } from 'react';
import * as PopoverPrimitive from '@radix-ui/react-popover';
import { AnimatePresence, motion } from 'motion/react';
import { mergeClasses } from './mergeClasses';
import { easeOut, levelClass, type OverlayLevel } from './overlay';

const OpenContext = createContext(false);

export function Popover({ open: openProp, onOpenChange, children }: { open?: boolean; onOpenChange?: (open: boolean) => void; children: ReactNode }) {
  const [own, setOwn] = useState(false);
  const open = openProp ?? own;
  return (
    <PopoverPrimitive.Root
      open={open}
      onOpenChange={(next) => {
        if (openProp === undefined) setOwn(next);
        onOpenChange?.(next);
      }}
    >
      <OpenContext.Provider value={open}>{children}</OpenContext.Provider>
    </PopoverPrimitive.Root>
  );
}

export const PopoverTrigger = PopoverPrimitive.Trigger;
export const PopoverClose = PopoverPrimitive.Close;

type ContentProps = Omit<ComponentPropsWithoutRef<typeof PopoverPrimitive.Content>, 'asChild' | 'forceMount' | 'onDrag' | 'onDragStart' | 'onDragEnd' | 'onAnimationStart'>;

export function PopoverContent({ level = 50, className, children, sideOffset = 8, ...rest }: ContentProps & { level?: OverlayLevel }) {
  const open = useContext(OpenContext);
  return (
    <AnimatePresence>
      {open && (
        <PopoverPrimitive.Portal forceMount>
          <PopoverPrimitive.Content forceMount asChild sideOffset={sideOffset} className={levelClass[level]} {...rest}>
            <motion.div
              initial={{ opacity: 0, y: -6 }}
              animate={{ opacity: 1, y: 0 }}
              exit={{ opacity: 0, y: -6 }}
              transition={{ duration: 0.16, ease: easeOut }}
              className={mergeClasses('rounded-xl border border-white/10 bg-ink-900/95 shadow-glass outline-none backdrop-blur-xl', className)}
            >
              {children}
            </motion.div>
          </PopoverPrimitive.Content>
        </PopoverPrimitive.Portal>
      )}
    </AnimatePresence>
  );
}
