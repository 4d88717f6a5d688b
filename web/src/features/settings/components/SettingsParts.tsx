import type { ComponentType, ReactNode } from 'react';
import { mergeClasses } from '../../../components/ui/mergeClasses';

// The building blocks of the settings page; nothing else uses them.

type Icon = ComponentType<{ className?: string; 'aria-hidden'?: boolean }>;

export function SettingsCard({ title, icon: IconTile, children, testId }: { title: string; icon: Icon; children: ReactNode; testId?: string }) {
  return (
    <section
      aria-label={title}
      data-testid={testId}
      className="flex flex-col gap-3 rounded-2xl border border-white/5 bg-white/[0.015] p-5"
    >
      <header className="flex items-center gap-3">
        <span className="flex h-8 w-8 items-center justify-center rounded-lg border border-ember-500/30 bg-ember-500/10 text-ember-300">
          <IconTile className="h-4 w-4" aria-hidden />
        </span>
        <h2 className="text-sm font-semibold text-white">{title}</h2>
      </header>
      {children}
    </section>
  );
}

export function ChoiceButton({ active, onClick, children }: { active: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={mergeClasses(
        'rounded-lg border px-3 py-2 text-[13px] font-medium transition-colors',
        active
          ? 'border-ember-500/40 bg-ember-500/15 text-ember-200 shadow-[0_0_14px_-6px_rgb(255_107_0/0.7)]'
          : 'border-white/6 bg-white/[0.02] text-ink-100 hover:border-white/15 hover:text-white',
      )}
    >
      {children}
    </button>
  );
}

export function InfoField({ label, value, mono, children, testId }: { label: string; value: string; mono?: boolean; children?: ReactNode; testId?: string }) {
  return (
    <div data-testid={testId} className="min-w-0 rounded-lg border border-white/5 bg-white/[0.02] px-3 py-2.5">
      <div className="text-[10px] font-semibold tracking-[0.05em] text-ink-200 uppercase">{label}</div>
      <div data-testid={testId ? `${testId}-value` : undefined} className={mergeClasses('truncate text-white', mono ? 'font-mono text-xs' : 'text-[13px]')} title={value}>
        {value}
      </div>
      {children}
    </div>
  );
}

export function ShortcutRow({ keys, children }: { keys: string[]; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-3">
      <span className="text-[13px] text-ink-100">{children}</span>
      <span className="flex gap-1">
        {keys.map((k) => (
          <kbd key={k} className="rounded border border-white/7 bg-white/[0.04] px-1.5 py-0.5 font-mono text-[10px] text-ink-100">{k}</kbd>
        ))}
      </span>
    </div>
  );
}

export const plainButton =
  'inline-flex items-center gap-2 rounded-lg border border-white/6 bg-white/[0.025] px-3 py-2 text-xs font-medium text-ink-100 transition-colors hover:border-ember-500/30 hover:text-white';
