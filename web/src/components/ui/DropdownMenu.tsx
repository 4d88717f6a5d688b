/**
 * DropdownMenu — the base of every menu that drops from a button (the user menu, row menus).
 *
 *   <DropdownMenu open={open} onOpenChange={setOpen}>          // or leave both out
 *     <DropdownMenuTrigger asChild><button type="button">…</button></DropdownMenuTrigger>
 *     <DropdownMenuContent align="end" level={40} className="w-56">
 *       <DropdownMenuLabel>Signed in as</DropdownMenuLabel>
 *       <DropdownMenuItem icon={Settings} onSelect={openSettings}>Preferences</DropdownMenuItem>
 *       <DropdownMenuSeparator />
 *       <DropdownMenuItem icon={LogOut} tone="danger" onSelect={logout}>Sign out</DropdownMenuItem>
 *     </DropdownMenuContent>
 *   </DropdownMenu>
 *
 * The Radix menu underneath gives the desktop behaviour: the trigger opens on a press, on
 * Enter, Space or ArrowDown (then the first item has the focus); ArrowUp/ArrowDown move
 * between items (wrapping), Home/End go to the first/last, typing a letter jumps to an item;
 * Enter or Space picks, Escape or Tab closes, and a press anywhere outside (the trigger
 * included) closes. Closing gives the focus back to the trigger. An item closes the menu and
 * then calls its onSelect. Opening fades in and slides down 6 px in 0.16 s. `level` is the
 * stacking level (see overlay.ts).
 */
import { createContext, useContext, useState, type ComponentPropsWithoutRef, type ComponentType, type ReactNode } from 'react';
import * as MenuPrimitive from '@radix-ui/react-dropdown-menu';
import { AnimatePresence, motion } from 'motion/react';
import { mergeClasses } from './mergeClasses';
import { easeOut, levelClass, type OverlayLevel } from './overlay';

interface MenuState {
  open: boolean;
  setOpen: (open: boolean) => void;
}
const StateContext = createContext<MenuState>({ open: false, setOpen: () => {} });

export interface DropdownMenuProps {
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  /** Modal menus also block the page behind them; ours do not, so the trigger toggles. */
  modal?: boolean;
  children: ReactNode;
}

export function DropdownMenu({ open: openProp, onOpenChange, modal = false, children }: DropdownMenuProps) {
  const [own, setOwn] = useState(false);
  const open = openProp ?? own;
  const setOpen = (next: boolean) => {
    if (openProp === undefined) setOwn(next);
    onOpenChange?.(next);
  };
  return (
    <MenuPrimitive.Root open={open} onOpenChange={setOpen} modal={modal}>
      <StateContext.Provider value={{ open, setOpen }}>{children}</StateContext.Provider>
    </MenuPrimitive.Root>
  );
}

export const DropdownMenuTrigger = MenuPrimitive.Trigger;

type ContentProps = Omit<ComponentPropsWithoutRef<typeof MenuPrimitive.Content>, 'asChild' | 'forceMount' | 'onDrag' | 'onDragStart' | 'onDragEnd' | 'onAnimationStart'>;

export interface DropdownMenuContentProps extends ContentProps {
  level?: OverlayLevel;
}

export function DropdownMenuContent({ level = 40, className, children, sideOffset = 8, align = 'end', ...rest }: DropdownMenuContentProps) {
  const { open } = useContext(StateContext);
  return (
    <AnimatePresence>
      {open && (
        <MenuPrimitive.Portal forceMount>
          <MenuPrimitive.Content
            forceMount
            asChild
            sideOffset={sideOffset}
            align={align}
            loop
            className={levelClass[level]}
            {...rest}
          >
            <motion.div
              initial={{ opacity: 0, y: -6 }}
              animate={{ opacity: 1, y: 0 }}
              exit={{ opacity: 0, y: -6 }}
              transition={{ duration: 0.16, ease: easeOut }}
              className={mergeClasses(
                'w-56 rounded-xl border border-white/10 bg-ink-900/95 p-1.5 shadow-glass outline-none backdrop-blur-xl',
                className,
              )}
            >
              {children}
            </motion.div>
          </MenuPrimitive.Content>
        </MenuPrimitive.Portal>
      )}
    </AnimatePresence>
  );
}

export interface DropdownMenuItemProps extends Omit<ComponentPropsWithoutRef<typeof MenuPrimitive.Item>, 'onSelect'> {
  icon?: ComponentType<{ className?: string; 'aria-hidden'?: boolean }>;
  tone?: 'normal' | 'danger';
  onSelect?: () => void;
}

export function DropdownMenuItem({ icon: Icon, tone = 'normal', onSelect, className, children, ...rest }: DropdownMenuItemProps) {
  const { setOpen } = useContext(StateContext);
  return (
    <MenuPrimitive.Item
      {...rest}
      onSelect={() => {
        // Closed first, so a handler that opens a dialog or leaves the screen finds no menu.
        setOpen(false);
        onSelect?.();
      }}
      className={mergeClasses(
        'flex w-full cursor-pointer select-none items-center gap-2 rounded-lg px-3 py-2 text-left text-[13px] outline-none transition-colors duration-150 ease-out',
        'data-[disabled]:cursor-default data-[disabled]:opacity-50 data-[highlighted]:bg-white/5',
        tone === 'danger' ? 'text-rose-300 data-[highlighted]:text-rose-200' : 'text-ink-100 data-[highlighted]:text-white',
        className,
      )}
    >
      {Icon && <Icon className="h-4 w-4" aria-hidden />}
      {children}
    </MenuPrimitive.Item>
  );
}

export function DropdownMenuLabel({ className, ...rest }: ComponentPropsWithoutRef<typeof MenuPrimitive.Label>) {
  return <MenuPrimitive.Label {...rest} className={mergeClasses('px-3 py-2', className)} />;
}

export function DropdownMenuSeparator({ className, ...rest }: ComponentPropsWithoutRef<typeof MenuPrimitive.Separator>) {
  return <MenuPrimitive.Separator {...rest} className={mergeClasses('my-1 h-px bg-white/5', className)} />;
}
